/*
 * Sends the bytes to standard output, to an existing device or pipe, or to a temporary file beside
 * the output. The constructor chooses, and an empty temporary_ tells the later steps that there is
 * nothing to rename or remove. Flush() drains the buffer to fd_; Commit() flushes, syncs, closes
 * and renames, in that order. Without a successful Commit(), the destructor unlinks the temporary
 * file.
 */
#include "export/errors.h"
#include "export/output_file.h"
#include "export/stale_files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace katalog_export {
namespace {

mode_t DefaultFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // mkostemp makes a file only its owner can use; with a umask of 022 this gives 0644, as for an
    // ordinary new file.
    return 0666 & ~mask;
}

} // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
    buffer_.reserve(kBufferBytes);
    if (path == "-") {
        fd_ = STDOUT_FILENO;
        return;
    }
    struct stat info {};
    // A path that does not exist fails stat and goes on to the temporary file.
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        if (S_ISDIR(info.st_mode)) {
            throw cli::Error(ExitCode::Unwritable, "cannot write " + path + ": Is a directory");
        }
        owned_ = UniqueFd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
        if (!owned_) {
            ThrowWriteError(path, errno);
        }
        fd_ = owned_.Get();
        return;
    }
    const std::filesystem::path target(path);
    const std::string hidden = "." + target.filename().string();
    // What killed exports of this output left beside it.
    RemoveStale(Directory(), hidden + std::string(kTag));
    std::string pattern = (target.parent_path() / (hidden + std::string(kTag) + "XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    {
        const BlockInterrupts blocked; // until the new file is registered
        owned_ = UniqueFd(::mkostemp(name.data(), O_CLOEXEC));
        if (!owned_) {
            ThrowWriteError(path, errno);
        }
        // mkostemp has replaced the X's in name with the characters it chose.
        temporary_ = name.data();
        onInterrupt_ = RemoveOnInterrupt(AT_FDCWD, temporary_);
        // Held until the export ends, also while a writer of its own has the file.
        live_ = UniqueFd(::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC));
        if (live_) {
            MarkLive(live_.Get());
        }
    }
    fd_ = owned_.Get();
    ::fchmod(fd_, DefaultFileMode());
}

OutputFile::~OutputFile() {
    CloseDescriptor();
    if (!temporary_.empty() && !committed_) {
        ::unlink(temporary_.c_str());
    }
    // Registered until after the unlink, so a signal before it still removes the file.
    onInterrupt_.Release();
}

void OutputFile::Flush() {
    std::string_view rest(buffer_);
    while (!rest.empty()) {
        const ssize_t written = ::write(fd_, rest.data(), rest.size());
        if (written < 0) {
            if (errno == EINTR) {
                CheckInterrupted();
                continue;
            }
            if (errno == EPIPE) {
                throw cli::Error(ExitCode::OutputClosed, {});
            }
            ThrowWriteError(path_, errno);
        }
        // A write may take only part: of 1000 bytes with 400 taken, the last 600 go round again.
        rest.remove_prefix(std::size_t(written));
    }
    buffer_.clear();
}

std::string OutputFile::Directory() const {
    const std::filesystem::path parent = std::filesystem::path(path_).parent_path();
    // A bare name such as "out.csv" has no parent, so its folder is the current one.
    return parent.empty() ? std::string(".") : parent.string();
}

void OutputFile::Commit() {
    if (fd_ >= 0) {
        Flush();
    }
    if (temporary_.empty()) {
        CloseDescriptor();
        committed_ = true;
        return;
    }
    // The bytes reach the disk before the name does: after a crash the file is either the
    // old one or the whole new one.
    if (fd_ < 0) {
        // After TakeTemporaryPath() the descriptor is closed; fsync needs one, though not one open
        // for writing.
        owned_ = UniqueFd(::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC));
        fd_ = owned_.Get();
    }
    if (fd_ < 0 || ::fsync(fd_) != 0 || owned_.Close() != 0) {
        ThrowWriteError(path_, errno);
    }
    fd_ = -1;
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        ThrowWriteError(path_, errno);
    }
    committed_ = true;
    onInterrupt_.Release();
}

} // namespace katalog_export
