#include "temp_catalogue.h"

#include <QDir>
#include <QFile>
#include <windows.h>

namespace test_support {

// Windows has no immutable flag; the read-only attribute binds every account alike.
bool TempCatalogue::MakeReadOnly() {
    immutable_ = SetImmutable(Path(), true);
    return immutable_;
}

bool SetImmutable(const QString& path, bool on) {
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    return SetFileAttributesW(name.c_str(), on ? attributes | FILE_ATTRIBUTE_READONLY
                                               : attributes & ~DWORD(FILE_ATTRIBUTE_READONLY)) != 0;
}

} // namespace test_support
