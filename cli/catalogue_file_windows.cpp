#include "cli/detail/catalogue_file.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <windows.h>
#include <winioctl.h>

namespace cli::detail {
namespace {

std::wstring Wide(const std::string& text) {
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(std::size_t(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), length);
    return wide;
}

std::string Narrow(const wchar_t* text, int length) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string narrow(std::size_t(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, length, narrow.data(), size, nullptr, nullptr);
    return narrow;
}

std::string Reason(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    const std::unique_ptr<wchar_t, decltype(&::LocalFree)> owned(text, ::LocalFree);
    std::string reason = length > 0 ? Narrow(text, int(length)) : "error " + std::to_string(error);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == '.' || reason.back() == ' ')) {
        reason.pop_back();
    }
    return reason;
}

struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

UniqueHandle Open(const std::wstring& path, DWORD flags) {
    // No access asked: the attributes only. Backup semantics open a folder too.
    const HANDLE handle =
        ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
    return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

// The reparse data of a symbolic link or a junction, as the system's documentation lays it out
// (the headers of the driver kit, which the programs do not use, declare it).
struct LinkReparseData {
    DWORD tag;
    WORD dataLength;
    WORD reserved;
    WORD substituteOffset;
    WORD substituteLength;
    WORD printOffset;
    WORD printLength;
};

// Where the link at `path` points, as it was made; empty when it cannot be read.
std::string LinkTarget(const std::wstring& path) {
    const UniqueHandle link = Open(path, FILE_FLAG_OPEN_REPARSE_POINT);
    std::vector<unsigned char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD size = 0;
    if (!link ||
        !::DeviceIoControl(link.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                           DWORD(buffer.size()), &size, nullptr) ||
        size < sizeof(LinkReparseData)) {
        return {};
    }
    LinkReparseData data{};
    std::memcpy(&data, buffer.data(), sizeof data);
    // A symbolic link has a flags field before its path buffer; a junction has none.
    std::size_t names = sizeof data;
    if (data.tag == IO_REPARSE_TAG_SYMLINK) {
        names += sizeof(ULONG);
    } else if (data.tag != IO_REPARSE_TAG_MOUNT_POINT) {
        return {};
    }
    if (names + data.printOffset + data.printLength > size) {
        return {};
    }
    std::wstring print(data.printLength / sizeof(wchar_t), L'\0');
    std::memcpy(print.data(), buffer.data() + names + data.printOffset, data.printLength);
    return Narrow(print.data(), int(print.size()));
}

} // namespace

CatalogueFile LookAt(const std::string& path) {
    const std::wstring wide = Wide(path);
    // Opened as the engine opens it: a link or junction is followed to its target.
    const UniqueHandle file = Open(wide, 0);
    if (!file) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            return {FileKind::Unreadable, Reason(error)};
        }
        const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            return {FileKind::DanglingLink, LinkTarget(wide)};
        }
        return {FileKind::Missing, {}};
    }
    switch (::GetFileType(file.get())) {
    case FILE_TYPE_PIPE:
        return {FileKind::NamedPipe, {}};
    case FILE_TYPE_CHAR: // CON, NUL, COM1 ...
        return {FileKind::Device, {}};
    case FILE_TYPE_DISK: {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(file.get(), &info)) {
            return {FileKind::Unreadable, Reason(::GetLastError())};
        }
        return {(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Folder
                                                                   : FileKind::Regular,
                {}};
    }
    default:
        return {FileKind::Other, {}};
    }
}

} // namespace cli::detail
