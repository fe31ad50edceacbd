#pragma once

// Private to the store: what the store asks of the operating system, one form per system
// (platform_linux.cpp, platform_windows.cpp), so that no caller needs an #ifdef. Paths are
// UTF-8, absolute, as the connection opens them.

#include <QString>
#include <optional>

namespace store::detail {

// Whether an error number of the system (errno; GetLastError's code on Windows) says that the
// disk, or the user's quota on it, is full.
bool NoSpace(int systemError) noexcept;
// The error number the system gave this thread's last failing call.
int LastSystemError() noexcept;

// Whether path is a regular file that does not start with the engine's header: an empty or
// foreign file, which the store only ever reads. A file that cannot be read is not (the engine
// then says why it cannot open it).
bool IsOtherThanDatabase(const char* path);
// Whether path followed by suffix ("-wal", "-shm") names something that is there.
bool Exists(const char* path, const char* suffix);
// Whether this process may not write the file: no permission, read-only media, the immutable
// flag. A missing file is not among them.
bool Unwritable(const char* path);
// Whether the file cannot change while it is read: its file system is mounted read-only, or the
// file carries the immutable attribute.
bool CannotChange(const char* path);

// The WAL index (the "-shm" file beside databasePath) before the engine maps regions
// 0..region of regionSize bytes, extending the file to them when grow is set. Where mapping a
// file the system has not allocated blocks for could fault on a full disk, every block is
// allocated first, so that the engine gets SQLITE_FULL instead; elsewhere nothing is done.
// The engine's code.
int PrepareIndex(const char* databasePath, int region, int regionSize, bool grow) noexcept;
// After a database file closes: lets go of what PrepareIndex holds for indexes the engine has
// deleted since.
void ReleaseDeletedIndexes() noexcept;

// Who runs a harvest (see run_owner.h). The machine's present boot, as text that differs
// after every start of the machine where start times alone would not tell processes apart;
// empty where the system does not tell.
QString BootId();
// This process's id as the system numbers processes; empty where the system does not tell.
QString ThisProcessId();
// When the running process with this id started, as text that no other process of the same
// boot with that id shares; empty when no such process runs (or it has ended and waits to be
// reaped); nullopt when the system does not tell whether it runs.
std::optional<QString> ProcessStartTime(const QString& pid);

} // namespace store::detail
