/*
 * Makes folders with mkpath alone and gives a file its final name through a move that fails when
 * the name is taken, after which the scratch name no longer exists.
 */
#include "katalog-harvest/new_file.h"

#include <QDir>
#include <windows.h>

namespace katalog_harvest {
namespace {

QString SystemText(DWORD error) {
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
    // buffer, hence the cast of a pointer to the pointer and the LocalFree below. On failure the
    // length is 0 and buffer stays null, which gives an empty text.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    QString text = QString::fromWCharArray(buffer, int(length)).trimmed();
    LocalFree(buffer);
    return text;
}

} // namespace

bool MakePrivateFolder(const QString& folder) {
    return QDir().mkpath(folder);
}

NewName PlaceUnderNewName(const QString& scratch, const QString& path) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
    if (MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(scratch).utf16()),
                    reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                    MOVEFILE_WRITE_THROUGH)) {
        return {NewName::Outcome::Placed, {}};
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        return {NewName::Outcome::Taken, {}};
    }
    return {NewName::Outcome::Failed, SystemText(error)};
}

} // namespace katalog_harvest
