/*
 * Starts a program with its standard output sent to a file and tracks it until it is reaped.
 * Polling, waiting and killing all end in the same bookkeeping step, which marks the child as
 * ended. From then on the process id is not used again and the stored result is returned.
 */
#include "child_process.h"

#include "spawn_child.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fault {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& outputPath) {
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    test_support::SpawnActions actions;
    actions.Open(STDOUT_FILENO, outputPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_ = test_support::SpawnChild(words, actions);
}

ChildProcess::~ChildProcess() {
    if (!ended_) {
        Kill();
    }
}

void ChildProcess::Reaped(int status, long peakRssKiB) {
    ended_ = true;
    peakRssKiB_ = peakRssKiB;
    // An exit with code 3 gives 3; death by SIGKILL gives -9.
    exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

bool ChildProcess::Ended() {
    if (ended_) {
        return true;
    }
    int status = 0;
    rusage usage{};
    // With WNOHANG, wait4 returns 0 while the child still runs, and ended_ stays false.
    if (wait4(pid_, &status, WNOHANG, &usage) == pid_) {
        Reaped(status, usage.ru_maxrss);
    }
    return ended_;
}

int ChildProcess::Wait() {
    if (!ended_) {
        int status = 0;
        rusage usage{};
        if (wait4(pid_, &status, 0, &usage) == pid_) {
            Reaped(status, usage.ru_maxrss);
        }
    }
    return exit_;
}

void ChildProcess::Kill() {
    // An unreaped child keeps its process id, but after reaping the system may give it to another
    // process, so no signal is sent then.
    if (!ended_) {
        ::kill(pid_, SIGKILL);
    }
    Wait();
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// For "a\nb" only "a" is returned; an empty line counts as a line.
std::vector<std::string> CompleteLines(const std::string& path) {
    const std::string text = ReadFile(path);
    std::vector<std::string> lines;
    for (std::size_t from = 0, end; (end = text.find('\n', from)) != std::string::npos;
         from = end + 1) {
        lines.push_back(text.substr(from, end - from));
    }
    return lines;
}

} // namespace fault
