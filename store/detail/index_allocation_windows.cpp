#include "store/detail/index_allocation.h"

#include <windows.h>

namespace store::detail {

// The Windows VFS sets the index's size with SetEndOfFile before it maps a region: NTFS gives a
// file that is not sparse its clusters there, so the index never holds a hole, and a full disk
// fails that step with an error code the engine reports. Nothing needs allocating ahead.
sqlite3_int64 MappedIndexEnd(int region, int regionSize) {
    return (sqlite3_int64(region) + 1) * regionSize;
}

int AllocateIndex(const char*, sqlite3_int64, bool) {
    return SQLITE_OK;
}

void PurgeIndexes() {}

// The Windows VFS reports a full disk as an I/O error too; the thread's last error tells it.
int FullWhenNoSpace(int rc) {
    return (rc & 0xFF) == SQLITE_IOERR && NoSpace(int(GetLastError())) ? SQLITE_FULL : rc;
}

bool NoSpace(int systemError) {
    return systemError == ERROR_DISK_FULL || systemError == ERROR_HANDLE_DISK_FULL;
}

} // namespace store::detail
