/*
 * Serves the driver through the Win32 API: a log whose writes land at its end, a memory cap set by
 * a job object that the process joins, and a report of its peak memory, written by a destructor.
 * Handles are stored as intptr_t, since the shared header names no Windows type, and Native turns
 * them back for each call.
 */
#include "child_process.h"
#include "driver_system.h"
#include "under_wine.h"

#include <QFile>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <stdexcept>
#include <windows.h>
// psapi.h takes windows.h's types.
#include <psapi.h>

namespace driver {
namespace {

HANDLE Native(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

} // namespace

// FILE_APPEND_DATA without the general right to write sends each write to the end of the file, and
// OPEN_ALWAYS keeps the lines already there.
SyncedLog::SyncedLog(const char* path)
    : handle_(reinterpret_cast<std::intptr_t>(
          CreateFileW(QString::fromUtf8(path).toStdWString().c_str(), FILE_APPEND_DATA,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL, nullptr))) {
    if (Native(handle_) == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot open the post log");
    }
}

SyncedLog::~SyncedLog() {
    CloseHandle(Native(handle_));
}

void SyncedLog::Append(const QByteArray& line) {
    DWORD written = 0;
    if (!WriteFile(Native(handle_), line.constData(), DWORD(line.size()), &written, nullptr) ||
        written != DWORD(line.size())) {
        throw std::runtime_error("cannot write the post log");
    }
}

void PlainOutput() {
    _setmode(_fileno(stdout), _O_BINARY);
}

MemoryLimit::MemoryLimit(long long mebibytes) {
    const SIZE_T bytes = SIZE_T(mebibytes) << 20;
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) {
        return;
    }
    // Stored before the limit is set, so that the destructor closes the job after the early return
    // below too; state_ is still Refused there.
    job_ = reinterpret_cast<std::intptr_t>(job);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit{};
    limit.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    limit.ProcessMemoryLimit = bytes;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limit, sizeof(limit)) ||
        !AssignProcessToJobObject(job, GetCurrentProcess())) {
        return;
    }
    // Wine takes the limit and holds to none: a commit of the whole limit at once tells.
    void* whole = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    // The process already holds some memory, so a limit that works cannot let the full amount be
    // committed on top: a null result is taken as Held.
    state_ = whole == nullptr ? State::Held : State::Ignored;
    if (whole != nullptr) {
        VirtualFree(whole, 0, MEM_RELEASE);
    }
}

MemoryLimit::~MemoryLimit() {
    if (job_ != 0) {
        CloseHandle(Native(job_));
    }
}

PeakReport::~PeakReport() {
    const char* path = std::getenv(fault::kPeakFileVariable);
    if (path == nullptr || *path == '\0') {
        return;
    }
    // Wine keeps no true counts of a process's memory (they stay at a few MiB whatever it
    // takes): nothing is written, and the parent reads no peak.
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (test_support::UnderWine() ||
        !GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) {
        return;
    }
    QFile file(QString::fromUtf8(path));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // The counter is in bytes: 10485760 is written as 10240.
        file.write(QByteArray::number(qulonglong(counters.PeakWorkingSetSize / 1024)));
    }
}

} // namespace driver
