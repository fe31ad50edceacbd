#include "export/detail/windows.h"
#include "export/errors.h"
#include "export/output_file.h"
#include "export/stale_files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <windows.h>

namespace katalog_export {

OutputFile::OutputFile(const std::string& path) : path_(path) {
    buffer_.reserve(kBufferBytes);
    if (path == "-") {
        // The bytes as they are: no line ends of the console's text mode.
        ::_setmode(_fileno(stdout), _O_BINARY);
        fd_ = _fileno(stdout);
        return;
    }
    const std::wstring wide = detail::Wide(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        throw cli::Error(ExitCode::Unwritable, "cannot write " + path + ": Is a directory");
    }
    // A device or a pipe (NUL, COM1, \\.\pipe\...) is written directly.
    const HANDLE existing =
        ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (existing != INVALID_HANDLE_VALUE) {
        if (::GetFileType(existing) != FILE_TYPE_DISK) {
            owned_ = detail::AdoptHandle(existing);
            if (!owned_) {
                ThrowWriteError(path, errno);
            }
            fd_ = owned_.Get();
            return;
        }
        ::CloseHandle(existing);
    }
    const std::filesystem::path target(wide);
    const std::string hidden = "." + detail::Narrow(target.filename().wstring());
    // What killed exports of this output left beside it.
    RemoveStale(Directory(), hidden + std::string(kTag));
    const std::string folder = detail::Narrow(target.parent_path().wstring());
    temporary_ = detail::Join(folder, detail::CreateTemporary(folder, hidden + std::string(kTag),
                                                              owned_, onInterrupt_, path));
    // Held until the export ends, also while a writer of its own has the file: an open handle
    // marks it live (stale_files.h).
    const HANDLE reader = ::CreateFileW(detail::Wide(temporary_).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (reader != INVALID_HANDLE_VALUE) {
        live_ = detail::AdoptHandle(reader);
    }
    fd_ = owned_.Get();
}

OutputFile::~OutputFile() {
    CloseDescriptor();
    live_.Close();
    if (!temporary_.empty() && !committed_) {
        ::DeleteFileW(detail::Wide(temporary_).c_str());
    }
    onInterrupt_.Release();
}

void OutputFile::Flush() {
    std::string_view rest(buffer_);
    while (!rest.empty()) {
        const unsigned chunk = unsigned(std::min<std::size_t>(rest.size(), INT_MAX / 2));
        const int written = ::_write(fd_, rest.data(), chunk);
        if (written < 0) {
            CheckInterrupted();
            if (errno == EPIPE) {
                throw cli::Error(ExitCode::OutputClosed, {});
            }
            ThrowWriteError(path_, errno);
        }
        rest.remove_prefix(std::size_t(written));
    }
    buffer_.clear();
}

std::string OutputFile::Directory() const {
    const std::filesystem::path parent = std::filesystem::path(detail::Wide(path_)).parent_path();
    return parent.empty() ? std::string(".") : detail::Narrow(parent.wstring());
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
        const HANDLE writer = ::CreateFileW(detail::Wide(temporary_).c_str(), GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (writer == INVALID_HANDLE_VALUE) {
            detail::ThrowSystemWriteError(path_, ::GetLastError());
        }
        owned_ = detail::AdoptHandle(writer);
        fd_ = owned_.Get();
    }
    if (fd_ < 0 || !::FlushFileBuffers(reinterpret_cast<HANDLE>(::_get_osfhandle(fd_)))) {
        detail::ThrowSystemWriteError(path_, ::GetLastError());
    }
    if (owned_.Close() != 0) {
        ThrowWriteError(path_, errno);
    }
    live_.Close(); // a file held open cannot be renamed
    fd_ = -1;
    if (!::MoveFileExW(detail::Wide(temporary_).c_str(), detail::Wide(path_).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        detail::ThrowSystemWriteError(path_, ::GetLastError());
    }
    committed_ = true;
    onInterrupt_.Release();
}

} // namespace katalog_export
