#include "export/detail/random_suffix.h"
#include "export/errors.h"
#include "export/picture_folder.h"
#include "export/stale_files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace katalog_export {
namespace {

constexpr int kNameAttempts = 100;

} // namespace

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
    // Pictures that killed exports were writing.
    RemoveStale(dir_.Get(), ".");
}

PendingPicture::PendingPicture(const PictureFolder& folder, std::string name)
    : folder_(folder), name_(std::move(name)) {
    // A hidden name beside the final one; O_EXCL never opens what is there already, a planted
    // link included.
    for (int attempt = 0; attempt < kNameAttempts && !file_; ++attempt) {
        temporary_ = "." + name_ + std::string(kTag) + detail::RandomSuffix();
        // Registered first: a signal between the open and the registration would leave it.
        onInterrupt_ = RemoveOnInterrupt(folder_.dir_.Get(), temporary_);
        file_ = UniqueFd(::openat(folder_.dir_.Get(), temporary_.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (file_) {
            MarkLive(file_.Get());
        }
        if (!file_ && errno != EEXIST) {
            const int error = errno;
            onInterrupt_.Release();
            temporary_.clear();
            ThrowWriteError(folder_.path_ + "/" + name_, error);
        }
    }
    if (!file_) {
        onInterrupt_.Release();
        temporary_.clear();
        ThrowWriteError(folder_.path_ + "/" + name_, EEXIST);
    }
}

PendingPicture::~PendingPicture() {
    file_.Close();
    if (!temporary_.empty()) {
        ::unlinkat(folder_.dir_.Get(), temporary_.c_str(), 0);
    }
}

void PendingPicture::Fail(int error) {
    file_.Close();
    ::unlinkat(folder_.dir_.Get(), temporary_.c_str(), 0);
    temporary_.clear();
    onInterrupt_.Release();
    ThrowWriteError(folder_.path_ + "/" + name_, error);
}

void PendingPicture::Append(std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(file_.Get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                CheckInterrupted(); // the destructor removes the temporary file
                continue;
            }
            Fail(errno);
        }
        bytes = bytes.subspan(std::size_t(written));
    }
}

void PendingPicture::Commit() {
    if (file_.Close() != 0) {
        Fail(errno);
    }
    // Renaming would replace a link rather than write through it; still, a link under a
    // picture's name is no export's doing, so it is reported, not removed.
    struct stat existing {};
    if (::fstatat(folder_.dir_.Get(), name_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(existing.st_mode)) {
        ::unlinkat(folder_.dir_.Get(), temporary_.c_str(), 0);
        temporary_.clear();
        onInterrupt_.Release();
        throw cli::Error(ExitCode::LinkInFolder,
                         "refusing to write " + folder_.path_ + "/" + name_ +
                             ": it is a symbolic link; remove it or choose another folder");
    }
    if (::renameat(folder_.dir_.Get(), temporary_.c_str(), folder_.dir_.Get(), name_.c_str()) !=
        0) {
        Fail(errno);
    }
    temporary_.clear();
    onInterrupt_.Release();
}

} // namespace katalog_export
