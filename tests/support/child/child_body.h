#pragma once

// A function of a suite run in a child process of its own, for the cases that need a second
// program on one catalogue: a fork of the suite on Linux (child_body_posix.cpp); on Windows,
// which has no fork, the suite's own executable started again, which runs the function named
// in its environment before any case and exits with its status (child_body_windows.cpp). The
// child ends, is waited for or is killed (SIGKILL, TerminateProcess: no handler of its runs)
// as another program would.

#include <memory>
#include <string>
#include <vector>

namespace test_support {

// What a child runs: its arguments from the parent; what it returns is the child's exit status
// (an exception ends the child with status 1).
using ChildBody = int (*)(const std::vector<std::string>& arguments);

// A body under its name, known to the suite's executable from its start: one object at
// namespace scope per body, so that a child started for the name finds it there.
class ChildBodyName {
public:
    ChildBodyName(const char* name, ChildBody body);

    const std::string& Name() const { return name_; }
    ChildBody Body() const { return body_; }

private:
    std::string name_;
    ChildBody body_;
};

// Runs `body` for the case that runs; a child still running at the end is killed.
class ChildRun {
public:
    ChildRun(const ChildBodyName& body, const std::vector<std::string>& arguments);
    ~ChildRun();
    ChildRun(const ChildRun&) = delete;
    ChildRun& operator=(const ChildRun&) = delete;

    // Whether the child has ended (reaps it then).
    bool Ended();
    // Waits for the end; the body's status, or -1 when the child did not end by itself.
    int Wait();
    void Kill(); // then reaps

private:
    struct Process; // the system's hold on the child
    std::unique_ptr<Process> process_;
    bool ended_ = false;
    int status_ = -1;
};

namespace detail {

void RegisterChildBody(const std::string& name, ChildBody body);
// The body registered under name; nullptr when none is.
ChildBody FindChildBody(const std::string& name);
// Runs body with the arguments as a child does: its status, 1 for an exception.
int RunChildBody(ChildBody body, const std::vector<std::string>& arguments) noexcept;

} // namespace detail
} // namespace test_support
