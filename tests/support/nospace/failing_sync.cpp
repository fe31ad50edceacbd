// Preloaded into a child process (LD_PRELOAD): the FAILING_SYNC-th sync of a catalogue's WAL
// ("...-wal") fails once with ENOSPC, as on a disk that fills at that moment; every other sync
// is the system's own. FAILING_SYNC unset or 0: none fails.

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace {

std::atomic<long> walSyncs{0};

bool IsWal(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t size = ::readlink(link, path, sizeof path - 1);
    if (size < 4) {
        return false;
    }
    path[size] = '\0';
    return std::strcmp(path + size - 4, "-wal") == 0;
}

// True when this sync is the one to fail.
bool Fails(int fd) {
    const char* setting = std::getenv("FAILING_SYNC");
    const long which = setting != nullptr ? std::atol(setting) : 0;
    return which > 0 && IsWal(fd) && walSyncs.fetch_add(1) + 1 == which;
}

template <typename F> F Next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int fsync(int fd) {
    if (Fails(fd)) {
        errno = ENOSPC;
        return -1;
    }
    static const auto next = Next<int (*)(int)>("fsync");
    return next(fd);
}

extern "C" int fdatasync(int fd) {
    if (Fails(fd)) {
        errno = ENOSPC;
        return -1;
    }
    static const auto next = Next<int (*)(int)>("fdatasync");
    return next(fd);
}
