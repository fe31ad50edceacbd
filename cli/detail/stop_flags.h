#pragma once

// The flags behind StopSignals, shared by the platforms' handlers.

#include "cli/stop_signals.h"

#include <atomic>

namespace cli::detail {

struct StopFlags {
    store::StopRequest stop;
    std::atomic<int> status{0}; // of the first stop
    std::atomic<int> kind{0};   // the platform's number of the first stop: a signal, an event
    StopHooks hooks;
};
static_assert(std::atomic<int>::is_always_lock_free);

// Constant-initialized, so that a handler never meets it unmade.
extern constinit StopFlags gFlags;

inline StopFlags& Flags() {
    return gFlags;
}

// Notes a stop of the platform's kind with its status; true for the first one, whose hook it
// runs then. Safe in a signal handler.
bool NoteStop(int kind, int status);

} // namespace cli::detail
