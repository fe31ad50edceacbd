/*
 * Puts a layer in front of SQLite's default VFS that makes a full disk show as such and counts
 * what temporary files hold. Open places a File and the default VFS's own file in the one block
 * the engine allocates, and kMethods then passes each call on to the inner file. On the way,
 * writes and truncations of temporary files adjust one process-wide counter, and ShmMap has the
 * index's blocks allocated before they are mapped. Files of other kinds go straight to the default
 * VFS and never meet these methods. Register must have run before a connection names this VFS,
 * which AllocatingVfsName sees to.
 */
#include "store/detail/allocating_vfs.h"

#include "store/detail/index_allocation.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <sqlite3.h>
#include <utility>

namespace store::detail {
namespace {

// Register keeps the default VFS in pAppData. Forwarded calls must pass this pointer as their
// first argument too, since the default's methods expect their own object there.
sqlite3_vfs* Root(sqlite3_vfs* vfs) {
    return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

// A main database file: this VFS's methods in front, the default VFS's own file behind them.
struct File {
    // Must stay the first member: the engine holds a sqlite3_file pointer to the start of the
    // block, and Front casts it back to File.
    sqlite3_file base;
    const char* path;   // the engine keeps it valid until xClose; null for temporary files
    bool temporary;     // a sort's, a view's or a statement's scratch file
    sqlite3_int64 size; // of a temporary file, as counted in temporaryBytes
};

// What the temporary files of every connection on this VFS hold now.
std::atomic<sqlite3_int64> temporaryBytes{0};

File& Front(sqlite3_file* file) {
    return *reinterpret_cast<File*>(file);
}

// A temporary file's size as its writes and truncations make it.
void Resize(sqlite3_file* file, sqlite3_int64 size, bool growOnly) {
    File& front = Front(file);
    if (!front.temporary || (growOnly && size <= front.size)) {
        return;
    }
    // The counter moves by the difference, so it stays the sum of the sizes of the open files:
    // growing from 4096 to 12288 adds 8192, and closing at 12288 takes 12288 away again.
    temporaryBytes.fetch_add(size - front.size, std::memory_order_relaxed);
    front.size = size;
}
constexpr std::size_t kAlign = alignof(std::max_align_t);
// Rounds the size of File up to the strictest alignment, so that the inner file's structure may
// hold any type. With a size of 40 and an alignment of 16 this gives (40 + 15) / 16 * 16 = 48.
constexpr std::size_t kInnerOffset = (sizeof(File) + kAlign - 1) / kAlign * kAlign;

sqlite3_file* Inner(sqlite3_file* file) {
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kInnerOffset);
}

const sqlite3_io_methods& InnerMethods(sqlite3_file* file) {
    return *Inner(file)->pMethods;
}

int ShmMap(sqlite3_file* file, int region, int regionSize, int extend, void volatile** mapped) {
    const char* path = reinterpret_cast<File*>(file)->path;
    sqlite3_file* inner = Inner(file);
    // On Linux the end is rounded up to whole system pages. Regions of 32768 bytes end at 32768
    // for region 0 with 4 KiB pages, but at 65536 with 64 KiB pages, where one mapping covers two
    // regions.
    const sqlite3_int64 end = MappedIndexEnd(region, regionSize);
    // Without growing, this only fills holes in the part of the index that exists already.
    int rc = AllocateIndex(path, end, false);
    if (rc != SQLITE_OK) {
        return rc;
    }
    // Never let the default VFS grow the file itself: it would grow it sparsely. The first
    // call also opens the index (the first connection empties it), so allocating comes after.
    rc = inner->pMethods->xShmMap(inner, region, regionSize, 0, mapped);
    // Success with a null mapping means that the region is not there yet. A caller that did not
    // ask to extend gets just that answer, and the file stays as long as it was.
    if (rc != SQLITE_OK || *mapped != nullptr || !extend) {
        return rc;
    }
    rc = AllocateIndex(path, end, true);
    if (rc != SQLITE_OK) {
        return rc;
    }
    // The file now reaches the end of the region, so on Linux the default VFS finds nothing left
    // to grow and only maps it.
    return inner->pMethods->xShmMap(inner, region, regionSize, 1, mapped);
}

const sqlite3_io_methods kMethods = {
    3,
    [](sqlite3_file* f) {
        const int rc = InnerMethods(f).xClose(Inner(f));
        // Takes what the file still held out of the count. For a file that is not temporary this
        // does nothing.
        Resize(f, 0, false);
        // Comes after the inner close, because that is the step in which the engine may delete the
        // index.
        PurgeIndexes();
        return rc;
    },
    [](sqlite3_file* f, void* data, int size, sqlite3_int64 offset) {
        return InnerMethods(f).xRead(Inner(f), data, size, offset);
    },
    [](sqlite3_file* f, const void* data, int size, sqlite3_int64 offset) {
        // The wrapper has to take the result directly from the step: it reads the system's last
        // error, which any call in between could replace.
        const int rc = FullWhenNoSpace(InnerMethods(f).xWrite(Inner(f), data, size, offset));
        if (rc == SQLITE_OK) {
            // Only a write that ends past the known size counts. In a file of 8192 bytes, 4096
            // bytes written at offset 4096 end at 8192 and change nothing; at offset 8192 they end
            // at 12288 and add 4096.
            Resize(f, offset + size, true);
        }
        return rc;
    },
    [](sqlite3_file* f, sqlite3_int64 size) {
        const int rc = FullWhenNoSpace(InnerMethods(f).xTruncate(Inner(f), size));
        // Only a truncation that shortens the file is counted; one to the present size or beyond
        // leaves the count alone.
        if (rc == SQLITE_OK && size < Front(f).size) {
            Resize(f, size, false);
        }
        return rc;
    },
    [](sqlite3_file* f, int flags) {
        return FullWhenNoSpace(InnerMethods(f).xSync(Inner(f), flags));
    },
    [](sqlite3_file* f, sqlite3_int64* size) { return InnerMethods(f).xFileSize(Inner(f), size); },
    [](sqlite3_file* f, int lock) { return InnerMethods(f).xLock(Inner(f), lock); },
    [](sqlite3_file* f, int lock) { return InnerMethods(f).xUnlock(Inner(f), lock); },
    [](sqlite3_file* f, int* out) { return InnerMethods(f).xCheckReservedLock(Inner(f), out); },
    [](sqlite3_file* f, int op, void* arg) {
        return FullWhenNoSpace(InnerMethods(f).xFileControl(Inner(f), op, arg));
    },
    [](sqlite3_file* f) { return InnerMethods(f).xSectorSize(Inner(f)); },
    [](sqlite3_file* f) { return InnerMethods(f).xDeviceCharacteristics(Inner(f)); },
    ShmMap,
    [](sqlite3_file* f, int offset, int count, int flags) {
        return InnerMethods(f).xShmLock(Inner(f), offset, count, flags);
    },
    [](sqlite3_file* f) { InnerMethods(f).xShmBarrier(Inner(f)); },
    [](sqlite3_file* f, int deleteFlag) { return InnerMethods(f).xShmUnmap(Inner(f), deleteFlag); },
    [](sqlite3_file* f, sqlite3_int64 offset, int size, void** out) {
        // Methods before version 3 have no xFetch to call. A null page with SQLITE_OK tells the
        // engine to read through xRead instead.
        if (InnerMethods(f).iVersion < 3) {
            *out = nullptr;
            return SQLITE_OK;
        }
        return InnerMethods(f).xFetch(Inner(f), offset, size, out);
    },
    [](sqlite3_file* f, sqlite3_int64 offset, void* data) {
        return InnerMethods(f).iVersion < 3 ? SQLITE_OK
                                            : InnerMethods(f).xUnfetch(Inner(f), offset, data);
    },
};

// Only the main database file has a WAL index. Its WAL and its journal go through the same
// methods, so that a full disk is full there too; temporary files are the default VFS's own.
int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    sqlite3_vfs* root = Root(vfs);
    constexpr int kWrapped = SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL;
    constexpr int kTemporary = SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TEMP_JOURNAL |
                               SQLITE_OPEN_TRANSIENT_DB | SQLITE_OPEN_SUBJOURNAL;
    // Temporary files are wrapped even when they have no name, since their writes have to pass
    // through kMethods to be counted.
    const bool temporary = (flags & kTemporary) != 0;
    if (!temporary && ((flags & kWrapped) == 0 || name == nullptr)) {
        // The default VFS's file then starts at the beginning of the block, with no File before
        // it, so Front and Inner must not be used on it.
        return root->xOpen(root, name, file, flags, outFlags);
    }
    auto* front = reinterpret_cast<File*>(file);
    // The engine closes a file whose pMethods is set, even after a failed open. Null until the
    // inner open has run keeps xClose from reaching an inner file that is not there.
    front->base.pMethods = nullptr;
    front->path = name;
    front->temporary = temporary;
    front->size = 0;
    sqlite3_file* inner = Inner(file);
    const int rc = root->xOpen(root, name, inner, flags, outFlags);
    // Decided by the inner methods and not by rc: an inner file that set them although the open
    // failed still needs its xClose, which the engine can only reach through this front.
    if (inner->pMethods != nullptr) {
        front->base.pMethods = &kMethods;
    }
    return rc;
}

sqlite3_vfs* Register() {
    // Static because SQLite keeps the pointer for as long as the VFS is registered.
    static sqlite3_vfs vfs{};
    sqlite3_vfs* root = sqlite3_vfs_find(nullptr);
    // The fields filled in below go up to version 3 of the structure. An older default VFS lowers
    // the number, so the engine does not call forwarders whose targets it lacks.
    vfs.iVersion = std::min(root->iVersion, 3);
    // The engine allocates this many bytes for each file it opens: the File, its padding and the
    // default VFS's own structure behind them.
    vfs.szOsFile = int(kInnerOffset) + root->szOsFile;
    vfs.mxPathname = root->mxPathname;
    vfs.zName = "katalog-allocating";
    vfs.pAppData = root;
    vfs.xOpen = Open;
    vfs.xDelete = [](sqlite3_vfs* v, const char* name, int sync) {
        return Root(v)->xDelete(Root(v), name, sync);
    };
    vfs.xAccess = [](sqlite3_vfs* v, const char* name, int flags, int* out) {
        return Root(v)->xAccess(Root(v), name, flags, out);
    };
    vfs.xFullPathname = [](sqlite3_vfs* v, const char* name, int size, char* out) {
        return Root(v)->xFullPathname(Root(v), name, size, out);
    };
    vfs.xDlOpen = [](sqlite3_vfs* v, const char* name) { return Root(v)->xDlOpen(Root(v), name); };
    vfs.xDlError = [](sqlite3_vfs* v, int size, char* out) {
        Root(v)->xDlError(Root(v), size, out);
    };
    vfs.xDlSym = [](sqlite3_vfs* v, void* handle, const char* symbol) {
        return Root(v)->xDlSym(Root(v), handle, symbol);
    };
    vfs.xDlClose = [](sqlite3_vfs* v, void* handle) { Root(v)->xDlClose(Root(v), handle); };
    vfs.xRandomness = [](sqlite3_vfs* v, int size, char* out) {
        return Root(v)->xRandomness(Root(v), size, out);
    };
    vfs.xSleep = [](sqlite3_vfs* v, int micro) { return Root(v)->xSleep(Root(v), micro); };
    vfs.xCurrentTime = [](sqlite3_vfs* v, double* out) {
        return Root(v)->xCurrentTime(Root(v), out);
    };
    vfs.xGetLastError = [](sqlite3_vfs* v, int size, char* out) {
        return Root(v)->xGetLastError(Root(v), size, out);
    };
    vfs.xCurrentTimeInt64 = [](sqlite3_vfs* v, sqlite3_int64* out) {
        return Root(v)->xCurrentTimeInt64(Root(v), out);
    };
    vfs.xSetSystemCall = [](sqlite3_vfs* v, const char* name, sqlite3_syscall_ptr call) {
        return Root(v)->xSetSystemCall(Root(v), name, call);
    };
    vfs.xGetSystemCall = [](sqlite3_vfs* v, const char* name) {
        return Root(v)->xGetSystemCall(Root(v), name);
    };
    vfs.xNextSystemCall = [](sqlite3_vfs* v, const char* name) {
        return Root(v)->xNextSystemCall(Root(v), name);
    };
    sqlite3_vfs_register(&vfs, 0);
    return &vfs;
}

} // namespace

long long TemporaryBytes() {
    // Relaxed order is enough, as the counter stands alone and no other data is published through
    // it.
    return temporaryBytes.load(std::memory_order_relaxed);
}

const char* AllocatingVfsName() {
    // The static's initialisation runs Register once, even when several threads ask for the name
    // at the same time.
    static const sqlite3_vfs* const vfs = Register();
    return vfs->zName;
}

} // namespace store::detail
