#include "export/picture_folder.h"

#include "export/errors.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace katalog_export {

PictureFolder::PictureFolder(const std::string& path) : path_(path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) {
        ThrowWriteError("the picture folder " + path, error.value());
    }
    dirFd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) {
        ThrowWriteError("the picture folder " + path, errno);
    }
}

PictureFolder::~PictureFolder() {
    if (dirFd_ >= 0) {
        ::close(dirFd_);
    }
}

void PictureFolder::Write(const std::string& name, std::span<const unsigned char> bytes) {
    const int fd = ::openat(dirFd_, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        ThrowWriteError(path_ + "/" + name, errno);
    }
    int error = 0;
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            break;
        }
        bytes = bytes.subspan(std::size_t(written));
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlinkat(dirFd_, name.c_str(), 0);
        ThrowWriteError(path_ + "/" + name, error);
    }
}

} // namespace katalog_export
