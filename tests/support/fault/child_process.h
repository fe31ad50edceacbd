#pragma once

// The harvest driver as a child process: started with its output in a file, waited for with its
// peak memory, or killed. One form per system (child_process_posix.cpp,
// child_process_windows.cpp).

#include <memory>
#include <string>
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
    // Waits for the end; the exit code, or on Linux -signal when a signal ended it.
    int Wait();
    // SIGKILL on Linux, TerminateProcess on Windows (no handler of the child runs either way),
    // then reaps.
    void Kill();
    // Peak resident memory of the ended child, in KiB; 0 where the system does not tell (Wine).
    long PeakRssKiB() const { return peakRssKiB_; }

private:
    struct Process; // the system's hold on the child
    void Reaped(int exit, long peakRssKiB);

    std::unique_ptr<Process> process_;
    bool ended_ = false;
    int exit_ = 0;
    long peakRssKiB_ = 0;
};

// The environment variable that names, on Windows, the file the driver writes its peak memory
// to before it exits: there the parent cannot read an ended child's peak itself.
inline constexpr char kPeakFileVariable[] = "HARVEST_DRIVER_PEAK_FILE";
// Why a case that measures the driver's peak skips after its other checks where PeakRssKiB is 0.
inline constexpr char kNoPeakMemory[] =
    "this system tells no process's peak memory (Wine's counters stay at a few MiB): what the run "
    "stored is checked, the memory it took is not";

std::string ReadFile(const std::string& path);
// Complete lines only: a line cut short by a kill has no line end and is not counted.
std::vector<std::string> CompleteLines(const std::string& path);

} // namespace fault
