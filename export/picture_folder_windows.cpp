#include "export/detail/windows.h"
#include "export/errors.h"
#include "export/picture_folder.h"
#include "export/stale_files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <io.h>
#include <string_view>
#include <windows.h>

namespace katalog_export {
namespace {

std::string Upper(std::string_view text) {
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return upper;
}

// The names Windows gives a file of its own no name: its devices (with any extension), names
// ending in a dot or a space, names with a character it reserves. The picture names never are
// (picture_names.h); this stands guard for the folder's writes.
bool RefusedByWindows(std::string_view name) {
    if (name.empty() || name.back() == '.' || name.back() == ' ') {
        return true;
    }
    for (const unsigned char c : name) {
        if (c < 0x20 || std::string_view("<>:\"/\\|?*").find(char(c)) != std::string_view::npos) {
            return true;
        }
    }
    const std::string base = Upper(name.substr(0, name.find('.')));
    static constexpr std::array<std::string_view, 4> kDevices = {"CON", "PRN", "AUX", "NUL"};
    if (std::find(kDevices.begin(), kDevices.end(), base) != kDevices.end()) {
        return true;
    }
    return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
           base[3] >= '0' && base[3] <= '9';
}

bool IsLink(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

} // namespace

PictureFolder::PictureFolder(const std::string& path) : path_(path) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(detail::Wide(path)), error);
    if (error) {
        ThrowWriteError("the picture folder " + path, error.value());
    }
    const DWORD attributes = ::GetFileAttributesW(detail::Wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        detail::ThrowSystemWriteError("the picture folder " + path,
                                      attributes == INVALID_FILE_ATTRIBUTES ? ::GetLastError()
                                                                            : ERROR_DIRECTORY);
    }
    // Pictures that killed exports were writing.
    RemoveStale(path, ".");
}

PendingPicture::PendingPicture(const PictureFolder& folder, std::string name)
    : folder_(folder), name_(std::move(name)) {
    const std::string shown = folder_.path_ + "/" + name_;
    if (RefusedByWindows(name_)) {
        throw cli::Error(ExitCode::Unwritable,
                         "cannot write " + shown + ": Windows does not accept this file name");
    }
    // A hidden name beside the final one; a new file only, never one that is there already, a
    // planted link included.
    temporary_ = detail::CreateTemporary(folder_.path_, "." + name_ + std::string(kTag), file_,
                                         onInterrupt_, shown);
}

PendingPicture::~PendingPicture() {
    file_.Close();
    if (!temporary_.empty()) {
        ::DeleteFileW(detail::Wide(folder_.path_ + "\\" + temporary_).c_str());
    }
}

void PendingPicture::Fail(int error) {
    file_.Close();
    ::DeleteFileW(detail::Wide(folder_.path_ + "\\" + temporary_).c_str());
    temporary_.clear();
    onInterrupt_.Release();
    ThrowWriteError(folder_.path_ + "/" + name_, error);
}

void PendingPicture::Append(std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
        const unsigned chunk = unsigned(std::min<std::size_t>(bytes.size(), 1U << 30));
        const int written = ::_write(file_.Get(), bytes.data(), chunk);
        if (written < 0) {
            CheckInterrupted(); // the destructor removes the temporary file
            Fail(errno);
        }
        bytes = bytes.subspan(std::size_t(written));
    }
}

void PendingPicture::Commit() {
    if (file_.Close() != 0) {
        Fail(errno);
    }
    const std::wstring temporary = detail::Wide(folder_.path_ + "\\" + temporary_);
    const std::wstring target = detail::Wide(folder_.path_ + "\\" + name_);
    // Replacing moves the link itself, never writes through it; still, a link or junction under
    // a picture's name is no export's doing, so it is reported, not removed.
    if (IsLink(target)) {
        ::DeleteFileW(temporary.c_str());
        temporary_.clear();
        onInterrupt_.Release();
        throw cli::Error(ExitCode::LinkInFolder,
                         "refusing to write " + folder_.path_ + "/" + name_ +
                             ": it is a symbolic link; remove it or choose another folder");
    }
    if (!::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD code = ::GetLastError();
        ::DeleteFileW(temporary.c_str());
        temporary_.clear();
        onInterrupt_.Release();
        detail::ThrowSystemWriteError(folder_.path_ + "/" + name_, code);
    }
    temporary_.clear();
    onInterrupt_.Release();
}

} // namespace katalog_export
