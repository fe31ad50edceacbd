#pragma once

// The harvest driver as a child process: started with its output in a file, waited for with its
// peak memory, or killed.

#include <string>
#include <sys/types.h>
#include <vector>

namespace fault {

class ChildProcess {
public:
    // Starts `program` with `arguments`; its standard output goes to `outputPath`.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& outputPath);
    ~ChildProcess(); // kills and reaps a child still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Whether the child has ended (reaps it then).
    bool Ended();
    // Waits for the end; the exit code, or -signal when a signal ended it.
    int Wait();
    void Kill(); // SIGKILL, then reaps
    // Peak resident memory of the ended child, in KiB.
    long PeakRssKiB() const { return peakRssKiB_; }

private:
    void Reaped(int status, long peakRssKiB);

    pid_t pid_ = -1;
    bool ended_ = false;
    int exit_ = 0;
    long peakRssKiB_ = 0;
};

std::string ReadFile(const std::string& path);
// Complete lines only: a line cut short by a kill has no line end and is not counted.
std::vector<std::string> CompleteLines(const std::string& path);

} // namespace fault
