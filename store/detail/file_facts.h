#pragma once

// What the connection asks the system about a catalogue file before the engine opens it; one
// form for POSIX and one for Windows. Paths are the engine's: UTF-8.

#include <QByteArray>

namespace store::detail {

// Only a file that starts with the engine's own header is a catalogue the program may write;
// an empty or foreign file is opened read-only, so it stays exactly as it is. Files that
// cannot be read are left to the engine, whose message then tells why.
bool IsOtherThanDatabase(const QByteArray& path);

// Whether `path` + `suffix` names anything.
bool Exists(const QByteArray& path, const char* suffix);

// This process may not write the file: no permission, read-only media, the immutable flag.
// A missing file is not among them: the engine then says that it cannot open it.
bool Unwritable(const QByteArray& path);

// The file cannot change while it is read: its file system is mounted read-only, or the file
// carries the immutable attribute.
bool CannotChange(const QByteArray& path);

} // namespace store::detail
