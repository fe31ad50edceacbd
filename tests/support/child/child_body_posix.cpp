#include "child_body.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

struct ChildRun::Process {
    pid_t pid = -1;
};

ChildBodyName::ChildBodyName(const char* name, ChildBody body) : name_(name), body_(body) {
    detail::RegisterChildBody(name_, body_);
}

ChildRun::ChildRun(const ChildBodyName& body, const std::vector<std::string>& arguments)
    : process_(std::make_unique<Process>()) {
    process_->pid = ::fork();
    if (process_->pid == 0) {
        // The child leaves as it is: nothing of the parent's (its files, its suite) is closed.
        ::_exit(detail::RunChildBody(body.Body(), arguments));
    }
    ended_ = process_->pid < 0;
}

ChildRun::~ChildRun() {
    Kill();
}

bool ChildRun::Ended() {
    int status = 0;
    if (!ended_ && ::waitpid(process_->pid, &status, WNOHANG) == process_->pid) {
        ended_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return ended_;
}

int ChildRun::Wait() {
    int status = 0;
    if (!ended_ && ::waitpid(process_->pid, &status, 0) == process_->pid) {
        ended_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return status_;
}

void ChildRun::Kill() {
    if (!ended_) {
        ::kill(process_->pid, SIGKILL);
        Wait();
    }
}

} // namespace test_support
