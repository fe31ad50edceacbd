#pragma once

// Private to the store.
//
// The default unix VFS grows a WAL index (the "-shm" file) by writing one byte at the end of
// each 4 KiB page and then maps it. On a file system whose blocks are smaller than a page, the
// rest of each page stays a hole, and the first store through the mapping into a hole must
// allocate a block: on a full disk the kernel answers that store with SIGBUS. The VFS named
// here is the default one, except that every block of a WAL index is allocated before the
// engine maps it; when the disk cannot hold it the engine gets SQLITE_FULL instead. Its files
// count what temporary files hold (TemporaryBytes).

namespace store::detail {

// Registers the VFS on first use (never as the default) and returns its name.
const char* AllocatingVfsName();

// The bytes that the temporary files (sorts, views read whole, statement journals) of every
// connection on this VFS hold now, for the bound of a statement's temporary storage.
long long TemporaryBytes();

} // namespace store::detail
