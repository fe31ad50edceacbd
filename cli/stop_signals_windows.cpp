#include "cli/detail/stop_flags.h"
#include "cli/error.h"

#include <stdexcept>
#include <windows.h>

namespace cli {
namespace {

// The statuses of the signals that stand for the events on Linux: SIGINT 2, SIGHUP 1, SIGTERM 15.
int StatusOf(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        return status::kStopBase + 2;
    case CTRL_CLOSE_EVENT:
        return status::kStopBase + 1;
    default: // CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT
        return status::kStopBase + 15;
    }
}

// Runs on a thread of its own that the system starts for each event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        // A second one without a hook goes on to the system's handler, which ends the program.
        return detail::NoteStop(int(event) + 1, StatusOf(event)) || detail::Flags().hooks.again
                   ? TRUE
                   : FALSE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        detail::NoteStop(int(event) + 1, StatusOf(event));
        // The process ends as soon as this returns: it waits instead, so that the program
        // reaches its row boundary and exits with its status, unless the system's time for the
        // event runs out first.
        ::Sleep(INFINITE);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

struct StopSignals::Previous {};

StopSignals::StopSignals(StopHooks hooks) : previous_(std::make_unique<Previous>()) {
    detail::Flags().hooks = hooks;
    if (!::SetConsoleCtrlHandler(OnConsoleEvent, TRUE)) {
        throw std::runtime_error("cannot install the console's stop handler");
    }
}

StopSignals::~StopSignals() {
    ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
}

std::string StopSignals::Name() {
    // The kinds are the events' numbers plus one, so that 0 stays "none".
    switch (detail::Flags().kind.load()) {
    case 0:
        return {};
    case CTRL_C_EVENT + 1:
        return "Ctrl+C";
    case CTRL_BREAK_EVENT + 1:
        return "Ctrl+Break";
    case CTRL_CLOSE_EVENT + 1:
        return "the console's close";
    case CTRL_LOGOFF_EVENT + 1:
        return "log-off";
    default:
        return "shut-down";
    }
}

} // namespace cli
