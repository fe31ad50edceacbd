#include "export/detail/windows.h"
#include "export/stale_files.h"

#include <windows.h>

namespace katalog_export {
namespace {

FILETIME Now() {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    return now;
}

// When this process started (as the program's statics are made): a file made later may belong
// to an export that started meanwhile.
const FILETIME kStarted = Now();

bool Tagged(std::string_view name, std::string_view prefix) {
    return name.size() > prefix.size() && name.starts_with(prefix) &&
           name.find(kTag) != std::string_view::npos;
}

// Closes a handle of the system when it goes.
struct Handle {
    HANDLE value;
    ~Handle() {
        if (value != INVALID_HANDLE_VALUE) {
            ::CloseHandle(value);
        }
    }
};

} // namespace

// A live export holds its files open, and a file that any process holds open cannot be opened
// for sole use: the open handle is the mark, whatever happens to the process.
bool MarkLive(int) {
    return true;
}

void RemoveStale(const std::string& folder, std::string_view prefix) {
    const std::wstring base = detail::Wide(folder) + L"\\";
    WIN32_FIND_DATAW entry{};
    const HANDLE listing = ::FindFirstFileW((base + L"*").c_str(), &entry);
    if (listing == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        const std::string name = detail::Narrow(entry.cFileName);
        if (!Tagged(name, prefix) ||
            (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
            continue;
        }
        // For sole use, the link itself if one came meanwhile; removed through the handle, so
        // that what is removed is what was looked at.
        const Handle file{::CreateFileW(
            (base + entry.cFileName).c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
        BY_HANDLE_FILE_INFORMATION info{};
        if (file.value == INVALID_HANDLE_VALUE ||
            !::GetFileInformationByHandle(file.value, &info) ||
            (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
            ::CompareFileTime(&info.ftLastWriteTime, &kStarted) >= 0) {
            continue;
        }
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        ::SetFileInformationByHandle(file.value, FileDispositionInfo, &disposition,
                                     sizeof disposition);
    } while (::FindNextFileW(listing, &entry));
    ::FindClose(listing);
}

} // namespace katalog_export
