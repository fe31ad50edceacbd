/*
 * Stands in for the POSIX side on Windows: ScratchMount is never mounted and its operations report
 * failure, so callers check Mounted() and pass on Why(). Unwritable works for files alone, through
 * SetImmutable.
 */
#include "odd_storage.h"
#include "temp_catalogue.h"

#include <QFileInfo>

namespace test_support {

ScratchMount::ScratchMount(Kind, int) {
    why_ = "Windows mounts no scratch file system for a process";
}

ScratchMount::~ScratchMount() = default;

bool ScratchMount::Fill(int) {
    return false;
}

void ScratchMount::Unfill() {}

bool ScratchMount::SetReadOnly(bool) {
    return false;
}

// A file's read-only attribute binds every account; a folder's keeps nobody from writing in it.
Unwritable::Unwritable(QString path) : path_(std::move(path)) {
    const QFileInfo info(path_);
    if (!info.exists()) {
        why_ = "no such file";
        return;
    }
    if (info.isDir()) {
        why_ = "a folder's read-only attribute does not keep Windows from writing in it";
        return;
    }
    immutable_ = SetImmutable(path_, true);
    made_ = immutable_;
    if (!made_) {
        why_ = "the file's read-only attribute cannot be set";
    }
}

Unwritable::~Unwritable() {
    // The attribute is taken off again just where the constructor managed to set it; a folder or
    // missing path is left alone.
    if (immutable_) {
        SetImmutable(path_, false);
    }
}

} // namespace test_support
