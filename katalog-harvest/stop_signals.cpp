#include "katalog-harvest/stop_signals.h"

#include <atomic>
#include <stdexcept>

namespace katalog_harvest {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The handler's only reach: both are lock-free atomics, safe to write from a signal handler.
harvest::RunStop gStop;
std::atomic<int> gFirstSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void RequestStop(int signal) {
    int none = 0;
    gFirstSignal.compare_exchange_strong(none, signal, std::memory_order_relaxed);
    gStop.Request();
}

} // namespace

StopSignals::StopSignals() {
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND: the second signal of a kind takes its default course. SA_RESTART keeps
    // interrupted writes and reads out of every caller's way; the site client waits in slices
    // of 50 ms and looks at the stop between them.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    for (int i = 0; i < 3; ++i) {
        if (::sigaction(kStopSignals[i], &action, &previous_[i]) != 0) {
            throw std::runtime_error("cannot install the stop signals' handlers");
        }
    }
}

StopSignals::~StopSignals() {
    for (int i = 0; i < 3; ++i) {
        ::sigaction(kStopSignals[i], &previous_[i], nullptr);
    }
}

const harvest::RunStop& StopSignals::Stop() const {
    return gStop;
}

int StopSignals::Signal() const {
    return gFirstSignal.load(std::memory_order_relaxed);
}

} // namespace katalog_harvest
