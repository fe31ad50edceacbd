/*
 * Makes hostile storage with the system's own tools. ScratchMount runs mount and mkfs through the
 * shell, and a constructor that cannot go on leaves mounted_ false with the reason in why_.
 * Unwritable strips write permissions and, for root, adds the immutable flag; both destructors
 * undo what their constructor managed.
 */
#include "odd_storage.h"
#include "temp_catalogue.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace test_support {
namespace {

const char* const kFiller = "filler";

std::string Quoted(const QString& path) {
    QString quoted = path;
    // Inside single quotes a quote cannot be escaped, so each one closes the string, adds an
    // escaped quote and reopens it: a'b becomes 'a'\''b'.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return '\'' + quoted.toStdString() + '\'';
}

bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

ScratchMount::ScratchMount(Kind kind, int kibibytes) {
    if (::geteuid() != 0) {
        why_ = "mounting a scratch file system needs root";
        return;
    }
    if (!base_.isValid()) {
        why_ = "no temporary directory";
        return;
    }
    mountPoint_ = base_.filePath(QStringLiteral("mnt"));
    if (::mkdir(QFile::encodeName(mountPoint_).constData(), 0755) != 0) {
        why_ = "cannot make the mount point";
        return;
    }
    const std::string size = std::to_string(kibibytes);
    if (kind == Kind::Tmpfs) {
        mounted_ = Run("mount -t tmpfs -o size=" + size + "k tmpfs " + Quoted(mountPoint_));
        if (!mounted_) {
            why_ = "this kernel does not let the process mount tmpfs";
        }
        return;
    }
    const QString image = base_.filePath(QStringLiteral("ext4.img"));
    // No blocks are reserved for root (-m 0), so this root process meets the same limit as other
    // users.
    if (!Run("truncate -s " + size + "K " + Quoted(image)) ||
        !Run("mkfs.ext4 -q -F -b 1024 -m 0 " + Quoted(image))) {
        why_ = "mkfs.ext4 is missing or failed";
        return;
    }
    mounted_ = Run("mount -o loop " + Quoted(image) + ' ' + Quoted(mountPoint_));
    if (!mounted_) {
        why_ = "this kernel does not let the process mount a loop device";
    }
}

ScratchMount::~ScratchMount() {
    // The body runs before base_ is destroyed, so the mount is gone when the temporary folder is
    // removed.
    if (!mounted_) {
        return;
    }
    // Lazily when something still holds a file open: the mount goes with its last descriptor.
    if (!Run("umount " + Quoted(mountPoint_))) {
        Run("umount -l " + Quoted(mountPoint_));
    }
}

bool ScratchMount::Fill(int leaveKiB) {
    const QByteArray path = QFile::encodeName(mountPoint_ + u'/' + QLatin1String(kFiller));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const std::vector<char> zeros(64 * 1024, '\0');
    off_t size = 0;
    // Shrinking chunks use up the remainder: when 64 KiB no longer fits, 1 KiB and then single
    // bytes are tried.
    for (std::size_t chunk : {zeros.size(), std::size_t(1024), std::size_t(1)}) {
        for (;;) {
            const ssize_t written = ::write(fd, zeros.data(), chunk);
            if (written <= 0) {
                break;
            }
            size += written;
        }
    }
    // errno still comes from the last failed write, so it must be read before fsync can change it.
    const bool full = errno == ENOSPC && ::fsync(fd) == 0;
    // A 1000 KiB filler with leaveKiB 8 is cut to 992 KiB; max keeps the length from going
    // negative.
    const bool left =
        ::ftruncate(fd, std::max<off_t>(0, size - off_t(leaveKiB) * 1024)) == 0 && ::fsync(fd) == 0;
    ::close(fd);
    return full && left;
}

void ScratchMount::Unfill() {
    QFile::remove(mountPoint_ + u'/' + QLatin1String(kFiller));
    ::sync();
}

bool ScratchMount::SetReadOnly(bool readOnly) {
    return Run(std::string("mount -o remount,") + (readOnly ? "ro " : "rw ") + Quoted(mountPoint_));
}

Unwritable::Unwritable(QString path) : path_(std::move(path)) {
    struct stat status {};
    const QByteArray name = QFile::encodeName(path_);
    if (::stat(name.constData(), &status) != 0) {
        why_ = "no such file";
        return;
    }
    // The permission bits are kept for the destructor; 0644 becomes 0444 below.
    mode_ = status.st_mode & 07777;
    ::chmod(name.constData(), mode_t(mode_) & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH));
    if (::geteuid() != 0) {
        made_ = true;
        return;
    }
    immutable_ = SetImmutable(path_, true);
    made_ = immutable_;
    if (!made_) {
        why_ = "root is bound only by the immutable flag, which this file system refuses";
    }
}

Unwritable::~Unwritable() {
    // The flag goes first, because chmod fails on an immutable file.
    if (immutable_) {
        SetImmutable(path_, false);
    }
    // Zero means that stat failed or that there were no permission bits to restore.
    if (mode_ != 0) {
        ::chmod(QFile::encodeName(path_).constData(), mode_t(mode_));
    }
}

} // namespace test_support
