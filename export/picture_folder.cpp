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
    dir_ = UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir_) {
        ThrowWriteError("the picture folder " + path, errno);
    }
}

void PictureFolder::Write(const std::string& name, std::span<const unsigned char> bytes) {
    UniqueFd file(
        ::openat(dir_.Get(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file) {
        ThrowWriteError(path_ + "/" + name, errno);
    }
    int error = 0;
    while (!bytes.empty()) {
        const ssize_t written = ::write(file.Get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            break;
        }
        bytes = bytes.subspan(std::size_t(written));
    }
    if (file.Close() != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlinkat(dir_.Get(), name.c_str(), 0);
        ThrowWriteError(path_ + "/" + name, error);
    }
}

} // namespace katalog_export
