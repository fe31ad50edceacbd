#include "katalog-harvest/stop_signals.h"

#include <atomic>
#include <stdexcept>
#include <windows.h>

namespace katalog_harvest {
namespace {

// The console's events as the signals they stand for on Linux, for the message and the exit
// status: Ctrl+C and Ctrl+Break SIGINT (130), the console's close SIGHUP (129), log-off and
// shut-down SIGTERM (143).
int SignalOf(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        return SIGINT;
    case CTRL_CLOSE_EVENT:
        return SIGHUP;
    default:
        return SIGTERM;
    }
}

harvest::RunStop gStop;
std::atomic<int> gFirstSignal{0};
// Set when the harvest has ended: the system ends the process as soon as a close, log-off or
// shut-down handler returns, so the handler waits for the row boundary first (within the
// system's own limit of some seconds).
HANDLE gEnded = nullptr;

BOOL WINAPI RequestStop(DWORD event) {
    int none = 0;
    if (!gFirstSignal.compare_exchange_strong(none, SignalOf(event), std::memory_order_relaxed)) {
        // A second event ends the program at once, as a second signal does on Linux.
        return FALSE;
    }
    gStop.Request();
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        WaitForSingleObject(gEnded, INFINITE);
    }
    return TRUE;
}

} // namespace

StopSignals::StopSignals() {
    gEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (gEnded == nullptr || !SetConsoleCtrlHandler(RequestStop, TRUE)) {
        throw std::runtime_error("cannot install the stop signals' handlers");
    }
}

StopSignals::~StopSignals() {
    SetConsoleCtrlHandler(RequestStop, FALSE);
    SetEvent(gEnded);
}

const harvest::RunStop& StopSignals::Stop() const {
    return gStop;
}

int StopSignals::Signal() const {
    return gFirstSignal.load(std::memory_order_relaxed);
}

} // namespace katalog_harvest
