/*
 * Records the first stop and runs the hook for it or for a later one.
 */
#include "cli/detail/stop_flags.h"

namespace cli::detail {

constinit StopFlags gFlags;

bool NoteStop(int kind, int status) {
    StopFlags& flags = Flags();
    int none = 0;
    // Only the call that finds 0 wins, so a status must not be 0 and later stops leave the first
    // one's values.
    const bool first = flags.status.compare_exchange_strong(none, status);
    if (first) {
        flags.kind.store(kind);
        flags.stop.Request();
        if (flags.hooks.first) {
            flags.hooks.first();
        }
    } else if (flags.hooks.again) {
        flags.hooks.again();
    }
    return first;
}

} // namespace cli::detail

namespace cli {

const store::StopRequest& StopSignals::Stop() {
    return detail::Flags().stop;
}

int StopSignals::Status() {
    return detail::Flags().status.load();
}

} // namespace cli
