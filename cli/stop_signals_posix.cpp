#include "cli/detail/stop_flags.h"
#include "cli/error.h"

#include <csignal>
#include <stdexcept>

namespace cli {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void OnStopSignal(int signal) {
    detail::NoteStop(signal, status::kStopBase + signal);
}

} // namespace

struct StopSignals::Previous {
    struct sigaction actions[3];
};

StopSignals::StopSignals(StopHooks hooks) : previous_(std::make_unique<Previous>()) {
    detail::Flags().hooks = hooks;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    // The three wait for each other's handler.
    sigemptyset(&action.sa_mask);
    for (const int signal : kStopSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    // SA_RESETHAND: without a hook for the later stops, the second signal of a kind takes its
    // default course and ends the program at once (every stored record is safe by then).
    action.sa_flags = (hooks.resumeCalls ? SA_RESTART : 0) | (hooks.again ? 0 : SA_RESETHAND);
    for (int i = 0; i < 3; ++i) {
        if (::sigaction(kStopSignals[i], &action, &previous_->actions[i]) != 0) {
            throw std::runtime_error("cannot install the stop signals' handlers");
        }
    }
}

StopSignals::~StopSignals() {
    for (int i = 0; i < 3; ++i) {
        ::sigaction(kStopSignals[i], &previous_->actions[i], nullptr);
    }
}

std::string StopSignals::Name() {
    switch (detail::Flags().kind.load()) {
    case 0:
        return {};
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal " + std::to_string(detail::Flags().kind.load());
    }
}

} // namespace cli
