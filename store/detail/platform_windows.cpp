// The store's system calls on Windows.
//
// The WAL index needs no preparing here. The engine's win32 VFS grows the "-shm" file with
// SetEndOfFile before it maps the new region (winShmMap), and NTFS, ReFS and the FAT family
// allocate the clusters of a file's new size right then: a file is sparse only when a program
// asks for it (FSCTL_SET_SPARSE), which the engine never does. On a full disk the growth itself
// fails (ERROR_DISK_FULL, an I/O error of the engine's that NoSpace names the full disk), and no
// store through the mapping can meet a hole, so the fault that Linux's allocation guards
// against (SIGBUS, here an in-page error) cannot come from a full disk. PrepareIndex does
// nothing.
//
// Run owners: a process's creation time is an absolute time to 100 ns, so the process id and
// its creation time tell processes apart across boots as well; the boot id is a constant.

#include "store/detail/platform.h"

#include <QString>
#include <cstring>
#include <sqlite3.h>
#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace store::detail {
namespace {

// ERROR_DISK_QUOTA_EXCEEDED, which not every SDK's winerror.h names.
constexpr int kDiskQuotaExceeded = 1295;

// Owns one handle of the system's.
class Handle {
public:
    explicit Handle(HANDLE handle) noexcept : handle_(handle) {}
    ~Handle() {
        if (*this) {
            ::CloseHandle(handle_);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    explicit operator bool() const noexcept {
        return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE;
    }
    HANDLE Get() const noexcept { return handle_; }

private:
    HANDLE handle_;
};

std::wstring Wide(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).toStdWString();
}

// Opens an existing file without keeping anyone else from any use of it meanwhile.
Handle OpenShared(const char* path, DWORD access) {
    return Handle(::CreateFileW(Wide(path).c_str(), access,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

} // namespace

bool NoSpace(int systemError) noexcept {
    return systemError == ERROR_DISK_FULL || systemError == ERROR_HANDLE_DISK_FULL ||
           systemError == kDiskQuotaExceeded;
}

int LastSystemError() noexcept {
    return int(::GetLastError());
}

bool IsOtherThanDatabase(const char* path) {
    // A folder does not open without FILE_FLAG_BACKUP_SEMANTICS: it is left to the engine.
    const Handle file = OpenShared(path, GENERIC_READ);
    if (!file || ::GetFileType(file.Get()) != FILE_TYPE_DISK) {
        return false;
    }
    char header[16] = {};
    DWORD got = 0;
    while (got < sizeof header) {
        DWORD part = 0;
        if (!::ReadFile(file.Get(), header + got, DWORD(sizeof header) - got, &part, nullptr) ||
            part == 0) {
            break;
        }
        got += part;
    }
    static constexpr char kHeader[] = "SQLite format 3"; // with its terminating zero: 16 bytes
    return got != sizeof header || std::memcmp(header, kHeader, sizeof header) != 0;
}

bool Exists(const char* path, const char* suffix) {
    return ::GetFileAttributesW(Wide(std::string(path) + suffix).c_str()) !=
           INVALID_FILE_ATTRIBUTES;
}

bool Unwritable(const char* path) {
    const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return false; // missing: the engine says that it cannot open it
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return true;
    }
    // Opening for writing changes nothing in the file; the access list or the medium may refuse.
    const Handle file = OpenShared(path, GENERIC_WRITE);
    if (file) {
        return false;
    }
    const DWORD error = ::GetLastError();
    return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT;
}

bool CannotChange(const char* path) {
    // Windows has no immutable attribute; a read-only file is Unwritable, which its owner can
    // undo. Only a read-only volume keeps the file as it is.
    const Handle file = OpenShared(path, FILE_READ_ATTRIBUTES);
    DWORD flags = 0;
    return file &&
           ::GetVolumeInformationByHandleW(file.Get(), nullptr, 0, nullptr, nullptr, &flags,
                                           nullptr, 0) != 0 &&
           (flags & FILE_READ_ONLY_VOLUME) != 0;
}

int PrepareIndex(const char*, int, int, bool) noexcept {
    return SQLITE_OK;
}

void ReleaseDeletedIndexes() noexcept {}

QString BootId() {
    return QStringLiteral("windows");
}

QString ThisProcessId() {
    return QString::number(::GetCurrentProcessId());
}

std::optional<QString> ProcessStartTime(const QString& pid) {
    bool number = false;
    const DWORD id = pid.toULong(&number);
    if (!number) {
        return QString();
    }
    const Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    if (!process) {
        // Another user's process may run there: that much the system does not tell.
        return ::GetLastError() == ERROR_ACCESS_DENIED ? std::nullopt
                                                       : std::optional<QString>(QString());
    }
    DWORD exitCode = 0;
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    if (!::GetExitCodeProcess(process.Get(), &exitCode) ||
        !::GetProcessTimes(process.Get(), &created, &exited, &kernel, &user)) {
        return std::nullopt;
    }
    // An ended process whose handle someone still holds is no owner.
    if (exitCode != STILL_ACTIVE) {
        return QString();
    }
    const quint64 ticks = (quint64(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    return QString::number(ticks);
}

} // namespace store::detail
