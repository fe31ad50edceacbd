#include "child_process.h"
#include "spawn_child.h"

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fault {

struct ChildProcess::Process {
    pid_t pid = -1;
};

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& outputPath)
    : process_(std::make_unique<Process>()) {
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    test_support::SpawnActions actions;
    actions.Open(STDOUT_FILENO, outputPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    process_->pid = test_support::SpawnChild(words, actions);
}

ChildProcess::~ChildProcess() {
    if (!ended_) {
        Kill();
    }
}

void ChildProcess::Reaped(int status, long peakRssKiB) {
    ended_ = true;
    peakRssKiB_ = peakRssKiB;
    exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

bool ChildProcess::Ended() {
    if (ended_) {
        return true;
    }
    int status = 0;
    rusage usage{};
    if (wait4(process_->pid, &status, WNOHANG, &usage) == process_->pid) {
        Reaped(status, usage.ru_maxrss);
    }
    return ended_;
}

int ChildProcess::Wait() {
    if (!ended_) {
        int status = 0;
        rusage usage{};
        if (wait4(process_->pid, &status, 0, &usage) == process_->pid) {
            Reaped(status, usage.ru_maxrss);
        }
    }
    return exit_;
}

void ChildProcess::Kill() {
    if (!ended_) {
        ::kill(process_->pid, SIGKILL);
    }
    Wait();
}

} // namespace fault
