/*
 * Answers the same questions about a catalogue file through the Windows API. Paths are converted
 * from UTF-8 by Wide for the wide-character calls, and opened files are held in a Handle, so every
 * return closes them. Where a file cannot be opened for reading, the header and volume checks
 * return false.
 */
#include "store/detail/file_facts.h"

#include <QString>
#include <cstring>
#include <string>
#include <windows.h>

namespace store::detail {
namespace {

std::wstring Wide(const QByteArray& path) {
    return QString::fromUtf8(path).toStdWString();
}

// A handle that closes itself.
class Handle {
public:
    // Takes ownership of the handle. CreateFileW reports failure with INVALID_HANDLE_VALUE and not
    // with null, so that is the value tested throughout the class.
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
    }
    // A copy would close the same handle a second time. OpenForReading can still return a Handle,
    // as the object is built directly in the caller's place.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE Get() const { return handle_; }
    explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// Shared with every other opener, so that asking never stands in a writer's way.
Handle OpenForReading(const QByteArray& path) {
    return Handle(CreateFileW(Wide(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

} // namespace

bool IsOtherThanDatabase(const QByteArray& path) {
    const Handle file = OpenForReading(path);
    if (!file) {
        return false;
    }
    char header[16] = {};
    DWORD got = 0;
    // Pipes and devices are not judged, and nothing is read from them.
    if (GetFileType(file.Get()) != FILE_TYPE_DISK) {
        return false;
    }
    while (got < sizeof header) {
        DWORD part = 0;
        // A successful read of 0 bytes is the end of the file. A file of 5 bytes thus leaves got
        // at 5, which is not 16, and counts as something other than a database.
        if (!ReadFile(file.Get(), header + got, DWORD(sizeof header) - got, &part, nullptr) ||
            part == 0) {
            break;
        }
        got += part;
    }
    static constexpr char kHeader[] = "SQLite format 3"; // with its terminating zero: 16 bytes
    return got != sizeof header || std::memcmp(header, kHeader, sizeof header) != 0;
}

bool Exists(const QByteArray& path, const char* suffix) {
    return GetFileAttributesW(Wide(QByteArray(path).append(suffix)).c_str()) !=
           INVALID_FILE_ATTRIBUTES;
}

// The read-only attribute, or no right to write it.
bool Unwritable(const QByteArray& path) {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // Of the reasons for missing attributes only a denied access counts; a file that does not
        // exist gives false.
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return true;
    }
    // Opening for writing tests the right itself, which the attributes do not show. OPEN_EXISTING
    // neither creates nor empties a file, and nothing is written.
    const Handle file(CreateFileW(Wide(path).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // The error code is read only after a failed open. Other failures, such as a sharing
    // violation, do not make the file unwritable.
    return !file &&
           (GetLastError() == ERROR_ACCESS_DENIED || GetLastError() == ERROR_WRITE_PROTECT);
}

// A volume that is read-only (a CD, a write-protected medium, a read-only share).
bool CannotChange(const QByteArray& path) {
    const Handle file = OpenForReading(path);
    if (!file) {
        return false;
    }
    DWORD flags = 0;
    // Only the volume's flags are asked for; the null and zero arguments decline the rest. If the
    // query fails, the file counts as one that can change.
    return GetVolumeInformationByHandleW(file.Get(), nullptr, 0, nullptr, nullptr, &flags, nullptr,
                                         0) != 0 &&
           (flags & FILE_READ_ONLY_VOLUME) != 0;
}

} // namespace store::detail
