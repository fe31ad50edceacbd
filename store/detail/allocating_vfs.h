#pragma once

// Private to the store.
//
// The VFS named here is the system's default one, with two additions. Before the engine maps a
// WAL index (the "-shm" file), PrepareIndex (platform.h) readies it: on Linux every block of it
// is allocated, since a store through the mapping into a hole of a sparse file is answered with
// SIGBUS on a full disk; the engine gets SQLITE_FULL instead. A step that meets a full disk is
// SQLITE_FULL whichever step it was. And its files count what temporary files hold
// (TemporaryBytes).

namespace store::detail {

// Registers the VFS on first use (never as the default) and returns its name.
const char* AllocatingVfsName();

// The bytes that the temporary files (sorts, views read whole, statement journals) of every
// connection on this VFS hold now, for the bound of a statement's temporary storage.
long long TemporaryBytes();

} // namespace store::detail
