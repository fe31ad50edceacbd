/*
 * Answers questions about a catalogue file through POSIX and Linux calls, by path and without
 * changing the file. Each function stands alone and closes the descriptor it opens; a file that
 * cannot be opened yields false.
 */
#include "store/detail/file_facts.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace store::detail {

bool IsOtherThanDatabase(const QByteArray& path) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path names a pipe.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat status {};
    char header[16] = {};
    // Stays -1 for anything but a regular file, which gives false below; an empty regular file
    // ends at 0 and gives true.
    ssize_t got = -1;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        got = 0;
        while (got < ssize_t(sizeof header)) {
            // A read may return less than asked for: after 10 bytes, the next one asks for the
            // remaining 6.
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

bool Exists(const QByteArray& path, const char* suffix) {
    return ::access(QByteArray(path).append(suffix).constData(), F_OK) == 0;
}

bool Unwritable(const QByteArray& path) {
    // errno holds the reason only once access has failed, hence the order of the two conditions.
    return ::access(path.constData(), W_OK) != 0 &&
           (errno == EACCES || errno == EROFS || errno == EPERM);
}

bool CannotChange(const QByteArray& path) {
    struct statvfs fileSystem {};
    if (::statvfs(path.constData(), &fileSystem) == 0 && (fileSystem.f_flag & ST_RDONLY) != 0) {
        return true;
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    int attributes = 0;
    // A file system that does not know these attributes fails the ioctl, and the file then counts
    // as one that can change.
    const bool immutable =
        ::ioctl(fd, FS_IOC_GETFLAGS, &attributes) == 0 && (attributes & FS_IMMUTABLE_FL) != 0;
    ::close(fd);
    return immutable;
}

} // namespace store::detail
