#pragma once

// What the store's VFS does around the default VFS's WAL index and its writes, so that a full
// disk is reported as full (SQLITE_FULL) wherever the engine meets it. On Linux the index is a
// mapped file beside the catalogue that the default VFS grows sparsely, so a page of it could
// first need a block when the engine touches it through the mapping, where a full disk is a
// fault rather than an error code: its blocks are allocated before they are mapped. Windows
// needs no such step (see index_allocation_windows.cpp).

#include <sqlite3.h>

namespace store::detail {

// The end of what the engine maps for the index's regions 0..region.
sqlite3_int64 MappedIndexEnd(int region, int regionSize);

// Allocates every block of `databasePath`'s WAL index below `end`; grows the file to `end` when
// `grow` (only the writer grows it). An SQLite result code.
int AllocateIndex(const char* databasePath, sqlite3_int64 end, bool grow);

// After a database file closes: forgets the indexes the engine has deleted meanwhile.
void PurgeIndexes();

// Whether the system's error number (errno; on Windows GetLastError's, as
// sqlite3_system_errno gives it) tells a full disk.
bool NoSpace(int systemError);

// `rc` of a default VFS step, SQLITE_FULL when the step failed on a full disk.
int FullWhenNoSpace(int rc);

} // namespace store::detail
