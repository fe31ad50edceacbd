#include "store/detail/index_allocation.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace store::detail {
namespace {

int ErrorCode(int error) {
    return NoSpace(error) ? SQLITE_FULL : SQLITE_IOERR_SHMSIZE;
}

} // namespace

// The default VFS reports some steps that meet a full disk (a sync, a truncate, a size hint)
// as I/O errors; read right after the step, errno tells the full disk apart, and so the engine
// reports it as full whichever step met it.
int FullWhenNoSpace(int rc) {
    return (rc & 0xFF) == SQLITE_IOERR && NoSpace(errno) ? SQLITE_FULL : rc;
}

bool NoSpace(int systemError) {
    return systemError == ENOSPC || systemError == EDQUOT;
}

namespace {

// Descriptors of WAL indexes, one per file, open for the life of the process: closing any
// descriptor of a file drops every lock this process holds on it, the engine's included. An
// index that the engine has deleted (its last connection anywhere closed) has no locks left,
// so its descriptor can go.
class IndexDescriptors {
public:
    // A descriptor open for writing, or -1 when the index is absent or not writable.
    int For(const std::string& path) {
        const std::lock_guard<std::mutex> lock(mutex_);
        PurgeDeleted();
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0) {
            return -1;
        }
        if (const auto found = open_.find({status.st_dev, status.st_ino}); found != open_.end()) {
            return found->second;
        }
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        // Kept even when it cannot be filed (a file replaced between stat and open).
        if (fd >= 0 && ::fstat(fd, &status) == 0) {
            open_.try_emplace({status.st_dev, status.st_ino}, fd);
        }
        return fd;
    }

    // After a database file closes: the engine may have deleted its index.
    void Purge() {
        const std::lock_guard<std::mutex> lock(mutex_);
        PurgeDeleted();
    }

private:
    void PurgeDeleted() {
        for (auto entry = open_.begin(); entry != open_.end();) {
            struct stat status {};
            if (::fstat(entry->second, &status) == 0 && status.st_nlink == 0) {
                ::close(entry->second);
                entry = open_.erase(entry);
            } else {
                ++entry;
            }
        }
    }

    std::mutex mutex_;
    std::map<std::pair<dev_t, ino_t>, int> open_;
};

IndexDescriptors& Descriptors() {
    static IndexDescriptors descriptors;
    return descriptors;
}

int WriteZeros(int fd, off_t from, off_t end) {
    static constexpr std::array<char, 4096> kZeros{};
    while (from < end) {
        const auto size = std::size_t(std::min<off_t>(end - from, off_t(kZeros.size())));
        const ssize_t written = ::pwrite(fd, kZeros.data(), size, from);
        if (written < 0 && errno != EINTR) {
            return ErrorCode(errno);
        }
        from += std::max<ssize_t>(written, 0);
    }
    return SQLITE_OK;
}

} // namespace

// The engine maps whole pages of the system: the end of what it maps for regions 0..region.
sqlite3_int64 MappedIndexEnd(int region, int regionSize) {
    const long page = ::sysconf(_SC_PAGESIZE);
    const off_t perMap = page > regionSize ? off_t(page / regionSize) : 1;
    return (off_t(region) + perMap) / perMap * perMap * regionSize;
}

// Allocates every block of the WAL index below end; grows the file to end when asked (only
// the writer grows it, and nobody reads beyond its old end yet, so zeros may be written there).
int AllocateIndex(const char* databasePath, sqlite3_int64 end, bool grow) {
    const int fd = Descriptors().For(std::string(databasePath) + "-shm");
    if (fd < 0) {
        // Absent (the engine makes it next) or not writable (the engine maps it read-only).
        return SQLITE_OK;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return SQLITE_IOERR_SHMSIZE;
    }
    // Holes that another program's engine left in what exists. Where the file system cannot
    // allocate without writing, they stay: writing zeros there could overwrite a live index.
    const off_t existing = std::min<off_t>(end, status.st_size);
    if (existing > 0) {
        int rc = 0;
        do {
            rc = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, existing);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0 && errno != EOPNOTSUPP) {
            return ErrorCode(errno);
        }
    }
    if (grow && status.st_size < end) {
        return WriteZeros(fd, status.st_size, end);
    }
    return SQLITE_OK;
}

void PurgeIndexes() {
    Descriptors().Purge();
}

} // namespace store::detail
