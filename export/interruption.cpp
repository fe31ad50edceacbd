#include "export/interruption.h"

#include <utility>

namespace katalog_export {

// The ownership of a slot, the same on every system; what a slot holds, and how it is freed, is
// each system's own.
RemoveOnInterrupt::~RemoveOnInterrupt() {
    Release();
}

// The source is left with -1, so its destructor does not free a slot that now belongs to this
// object.
RemoveOnInterrupt::RemoveOnInterrupt(RemoveOnInterrupt&& other) noexcept
    : slot_(std::exchange(other.slot_, -1)) {}

RemoveOnInterrupt& RemoveOnInterrupt::operator=(RemoveOnInterrupt&& other) noexcept {
    if (this != &other) {
        // Without this the slot held so far would stay taken, and its file would still be removed
        // at a signal.
        Release();
        slot_ = std::exchange(other.slot_, -1);
    }
    return *this;
}

} // namespace katalog_export
