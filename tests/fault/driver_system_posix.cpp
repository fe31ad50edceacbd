/*
 * Serves the driver through plain POSIX calls: a log synced line by line and a cap on the
 * process's own address space.
 */
#include "driver_system.h"

#include <fcntl.h>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

namespace driver {

SyncedLog::SyncedLog(const char* path)
    : handle_(::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {
    if (handle_ < 0) {
        throw std::runtime_error("cannot open the post log");
    }
}

SyncedLog::~SyncedLog() {
    ::close(int(handle_));
}

void SyncedLog::Append(const QByteArray& line) {
    // A short write counts as a failure and is not continued, so part of a line may stay behind.
    if (::write(int(handle_), line.constData(), size_t(line.size())) != line.size() ||
        ::fdatasync(int(handle_)) != 0) {
        throw std::runtime_error("cannot write the post log");
    }
}

void PlainOutput() {}

MemoryLimit::MemoryLimit(long long mebibytes) {
    const rlim_t bytes = rlim_t(mebibytes) << 20;
    // Soft and hard limit are equal, so an unprivileged process cannot raise its cap again.
    const rlimit addressSpace{bytes, bytes};
    state_ = ::setrlimit(RLIMIT_AS, &addressSpace) == 0 ? State::Held : State::Refused;
}

MemoryLimit::~MemoryLimit() = default;

// The parent reads the peak from wait4.
PeakReport::~PeakReport() = default;

} // namespace driver
