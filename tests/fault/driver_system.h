#pragma once

// What the harvest driver asks of the system, one form per system (driver_system_posix.cpp,
// driver_system_windows.cpp).

#include <QByteArray>
#include <cstdint>

namespace driver {

// A file that lines are appended to, each out of the process's hands before Append returns, so
// that a kill just after leaves it there: synced to the disk on Linux; on Windows in the
// system's cache, which the end of a killed process does not take back (a sync there cost the
// kill case a fifth of its time under Wine).
class SyncedLog {
public:
    // Throws std::runtime_error when the file cannot be opened.
    explicit SyncedLog(const char* path);
    ~SyncedLog();
    SyncedLog(const SyncedLog&) = delete;
    SyncedLog& operator=(const SyncedLog&) = delete;

    // Throws std::runtime_error when the line cannot be written or synced.
    void Append(const QByteArray& line);

private:
    std::intptr_t handle_; // a descriptor on Linux, a HANDLE on Windows
};

// Makes the standard output the bytes written, as the parent compares them: the C runtime of
// Windows writes "\r\n" for each "\n" otherwise.
void PlainOutput();

// A limit on the memory this process may take, for its life: the address space on Linux
// (RLIMIT_AS), the committed memory on Windows (a job object's process limit).
class MemoryLimit {
public:
    enum class State { Held, Refused, Ignored }; // Ignored: taken, but not held to

    explicit MemoryLimit(long long mebibytes);
    ~MemoryLimit();
    MemoryLimit(const MemoryLimit&) = delete;
    MemoryLimit& operator=(const MemoryLimit&) = delete;

    State Result() const { return state_; }

private:
    State state_ = State::Refused;
    std::intptr_t job_ = 0; // Windows: the job that holds the limit while the process lives
};

// At its destruction, where the parent cannot read an ended child's peak memory itself
// (Windows), writes the process's peak resident memory in KiB to the file the parent named;
// nothing where the system keeps no true count (Wine).
class PeakReport {
public:
    PeakReport() = default;
    ~PeakReport();
    PeakReport(const PeakReport&) = delete;
    PeakReport& operator=(const PeakReport&) = delete;
};

} // namespace driver
