#pragma once

// Runs one measurement in a forked child, so that nothing an earlier measurement of the same
// process held counts in its time or its memory.

#include <cstdio>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <type_traits>
#include <unistd.h>

namespace bench_child {

template <typename Result> struct Outcome {
    Result result{};
    long peakKiB = 0; // the child's peak resident memory
};

// `work` runs in the child; what it returns travels back through a pipe. A failure in the child
// (an exception, a short write, a non-zero exit) is raised here.
template <typename Work> auto InChild(Work work) {
    using Result = decltype(work());
    static_assert(std::is_trivially_copyable_v<Result>, "the result crosses a pipe as bytes");
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        throw std::runtime_error("no pipe");
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("no child process");
    }
    if (child == 0) {
        close(pipeEnds[0]);
        Result result{};
        bool done = false;
        try {
            result = work();
            done = true;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
        }
        const bool sent = write(pipeEnds[1], &result, sizeof result) == sizeof result;
        _exit(done && sent ? 0 : 1);
    }
    close(pipeEnds[1]);
    Outcome<Result> outcome;
    const ssize_t got = read(pipeEnds[0], &outcome.result, sizeof outcome.result);
    close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (got != sizeof outcome.result || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("the measuring process failed");
    }
    outcome.peakKiB = usage.ru_maxrss;
    return outcome;
}

} // namespace bench_child
