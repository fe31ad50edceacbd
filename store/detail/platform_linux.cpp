// The store's system calls on Linux.
//
// The WAL index: the default unix VFS grows it by writing one byte at the end of each 4 KiB page
// and then maps it. On a file system whose blocks are smaller than a page, the rest of each page
// stays a hole, and the first store through the mapping into a hole must allocate a block: on a
// full disk the kernel answers that store with SIGBUS. So every block of the index is allocated
// before the engine maps it.

#include "store/detail/platform.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <map>
#include <mutex>
#include <sqlite3.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

namespace store::detail {
namespace {

int ErrorCode(int error) {
    return NoSpace(error) ? SQLITE_FULL : SQLITE_IOERR_SHMSIZE;
}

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

// The engine maps whole pages of the system: the end of what it maps for regions 0..region.
off_t MappedEnd(int region, int regionSize) {
    const long page = ::sysconf(_SC_PAGESIZE);
    const off_t perMap = page > regionSize ? off_t(page / regionSize) : 1;
    return (off_t(region) + perMap) / perMap * perMap * regionSize;
}

// Allocates every block of the WAL index below end; grows the file to end when asked (only
// the writer grows it, and nobody reads beyond its old end yet, so zeros may be written there).
int Allocate(const char* databasePath, off_t end, bool grow) {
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

QByteArray ReadSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.read(4096);
}

} // namespace

bool NoSpace(int systemError) noexcept {
    return systemError == ENOSPC || systemError == EDQUOT;
}

int LastSystemError() noexcept {
    return errno;
}

bool IsOtherThanDatabase(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat status {};
    char header[16] = {};
    ssize_t got = -1;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        got = 0;
        while (got < ssize_t(sizeof header)) {
            const ssize_t part = ::read(fd, header + got, sizeof header - size_t(got));
            if (part <= 0) {
                break;
            }
            got += part;
        }
    }
    ::close(fd);
    static constexpr char kHeader[] = "SQLite format 3"; // with its terminating zero: 16 bytes
    return got >= 0 && (got != sizeof header || std::memcmp(header, kHeader, sizeof header) != 0);
}

bool Exists(const char* path, const char* suffix) {
    return ::access((std::string(path) + suffix).c_str(), F_OK) == 0;
}

bool Unwritable(const char* path) {
    return ::access(path, W_OK) != 0 && (errno == EACCES || errno == EROFS || errno == EPERM);
}

bool CannotChange(const char* path) {
    struct statvfs fileSystem {};
    if (::statvfs(path, &fileSystem) == 0 && (fileSystem.f_flag & ST_RDONLY) != 0) {
        return true;
    }
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    int attributes = 0;
    const bool immutable =
        ::ioctl(fd, FS_IOC_GETFLAGS, &attributes) == 0 && (attributes & FS_IMMUTABLE_FL) != 0;
    ::close(fd);
    return immutable;
}

int PrepareIndex(const char* databasePath, int region, int regionSize, bool grow) noexcept {
    return Allocate(databasePath, MappedEnd(region, regionSize), grow);
}

void ReleaseDeletedIndexes() noexcept {
    Descriptors().Purge();
}

QString BootId() {
    return QString::fromLatin1(
        ReadSmallFile(QStringLiteral("/proc/sys/kernel/random/boot_id")).trimmed());
}

QString ThisProcessId() {
    // As /proc numbers it, which is how ProcessStartTime looks processes up.
    const QByteArray self = ReadSmallFile(QStringLiteral("/proc/self/stat"));
    const qsizetype space = self.indexOf(' ');
    return space > 0 ? QString::fromLatin1(self.left(space)) : QString();
}

// Field 22 of the process's stat, in clock ticks since boot. The command name (field 2) may hold
// spaces and parentheses: the fields after it are counted from its last ')'.
std::optional<QString> ProcessStartTime(const QString& pid) {
    const QByteArray stat = ReadSmallFile(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0) {
        return QString();
    }
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    // fields[0] is field 3 (the state): field 22 is fields[19].
    constexpr qsizetype kStartField = 19;
    if (fields.size() <= kStartField || fields[0] == "Z") {
        return QString();
    }
    return QString::fromLatin1(fields[kStartField]);
}

} // namespace store::detail
