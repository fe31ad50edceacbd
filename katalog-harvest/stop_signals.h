#pragma once

#include "harvest/run_stop.h"

#include <csignal>

#ifndef SIGHUP
// Windows has no hang-up signal: the console's close stands for it (stop_signals_windows.cpp).
#define SIGHUP 1
#endif

namespace katalog_harvest {

// Turns SIGINT, SIGTERM and SIGHUP into a request to end the harvest at its next row boundary,
// while the object lives; the dispositions before it come back when it goes. Each handler acts
// once and then leaves its signal to the default, so that a second one ends the program at once
// (every stored record is already safe in the catalogue then). One object at a time per process:
// a signal handler reaches nothing but static storage.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    const harvest::RunStop& Stop() const;
    // The first of the signals that came; 0 while none has.
    int Signal() const;

private:
#ifndef _WIN32
    struct sigaction previous_[3];
#endif
};

} // namespace katalog_harvest
