/*
 * Carries the export's UTF-8 paths and messages over to the system's UTF-16 calls and back, and
 * turns system failures into cli::Error. CreateTemporary ties the parts together: it draws a name,
 * registers it, creates the file with CreateNewFile and hands the handle to AdoptHandle.
 */
#include "export/detail/windows.h"

#include "export/detail/random_suffix.h"
#include "export/errors.h"

#include <fcntl.h>
#include <io.h>

namespace katalog_export::detail {

std::wstring Wide(const std::string& utf8) {
    // The first call measures, the second fills. The length is passed, so no closing NUL is
    // counted; empty input measures 0 and gives an empty string.
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(std::size_t(size > 0 ? size : 0), L'\0');
    if (size > 0) {
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), size);
    }
    return wide;
}

std::string Narrow(const std::wstring& wide) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string narrow(std::size_t(size > 0 ? size : 0), '\0');
    if (size > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), narrow.data(), size,
                              nullptr, nullptr);
    }
    return narrow;
}

void ThrowSystemWriteError(const std::string& what, DWORD code) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in the pointer,
    // hence the cast; LocalFree must release it.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring reason = length > 0 && text ? std::wstring(text, length) : std::wstring();
    if (text) {
        ::LocalFree(text);
    }
    // System messages end in a full stop and a line break: "Access is denied.\r\n" becomes "Access
    // is denied", which fits the one-line error.
    while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' ||
                               reason.back() == L'.' || reason.back() == L' ')) {
        reason.pop_back();
    }
    // A code the system has no text for is still reported, 1234 as "error 1234".
    if (reason.empty()) {
        reason = L"error " + std::to_wstring(code);
    }
    const bool full = code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL;
    throw cli::Error(full ? ExitCode::DiskFull : ExitCode::Unwritable,
                     "cannot write " + what + ": " + Narrow(reason));
}

UniqueFd AdoptHandle(HANDLE handle) {
    // On success the descriptor owns the handle, and closing both would close it twice; on failure
    // nobody else would close it.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
    }
    return UniqueFd(fd);
}

HANDLE CreateNewFile(const std::wstring& path) {
    // CREATE_NEW fails on a name already there, which CreateTemporary relies on to detect a clash.
    // FILE_SHARE_DELETE lets the file be deleted while this handle is open.
    return ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "\\" + name;
}

std::string CreateTemporary(const std::string& folder, const std::string& stem, UniqueFd& file,
                            RemoveOnInterrupt& onInterrupt, const std::string& what) {
    constexpr int kNameAttempts = 100;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = stem + RandomSuffix();
        // Registered first: a stop between the creation and the registration would leave it.
        onInterrupt = RemoveOnInterrupt(Join(folder, name));
        const HANDLE created = CreateNewFile(Wide(Join(folder, name)));
        if (created != INVALID_HANDLE_VALUE) {
            file = AdoptHandle(created);
            return name;
        }
        // Read at once, since a later system call may overwrite the code.
        const DWORD code = ::GetLastError();
        // Only a taken name is worth another draw, up to 100 in all; another error, such as a
        // missing folder, ends the loop at once.
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
            onInterrupt.Release();
            ThrowSystemWriteError(what, code);
        }
    }
    onInterrupt.Release();
    ThrowSystemWriteError(what, ERROR_FILE_EXISTS);
}

} // namespace katalog_export::detail
