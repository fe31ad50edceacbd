#pragma once

// The requests to stop that a companion program heeds, turned into flags while a StopSignals
// lives. On Linux SIGINT, SIGTERM and SIGHUP (stop_signals_posix.cpp); on Windows Ctrl+C,
// Ctrl+Break, the console's close, log-off and shut-down (stop_signals_windows.cpp). The program
// looks at Stop() at its row boundaries and between waits, and gives it to the catalogue's
// connection, so that a statement running then is interrupted.
//
// The flags are this library's one global state: a signal handler, and the thread Windows runs a
// console's control handler on, reach nothing but static storage.

#include "store/stop_request.h"

#include <memory>
#include <string>

namespace cli {

// What a program does at a stop beyond setting the flags. The hooks run in the handler: only
// what is async-signal-safe (on Windows: what is safe from another thread).
struct StopHooks {
    // Whether a read or write that a signal cuts goes on (the harvest looks at the stop between
    // slices of its waits) or returns at once (an export blocked on a full pipe sees the stop).
    // Linux only: Windows cuts no call.
    bool resumeCalls = true;
    // Run after the flags are set, at the first stop.
    void (*first)() = nullptr;
    // Run at every later stop. Without it a second signal of the same kind takes the system's
    // course and ends the program at once, as does a second Ctrl+C or Ctrl+Break.
    void (*again)() = nullptr;
};

// Exit statuses: 128 plus the signal's number, 130 SIGINT, 143 SIGTERM, 129 SIGHUP. On Windows
// Ctrl+C and Ctrl+Break give 130 as SIGINT does, the console's close 129 as the hang-up of a
// terminal, log-off and shut-down 143 as the system's request to end. Windows ends the process
// itself some seconds after a close, log-off or shut-down (5 s by default); a program that
// reached its row boundary before then exits with the status above.
class StopSignals {
public:
    explicit StopSignals(StopHooks hooks = {});
    // The handling before it comes back. One object at a time per process.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Requested at the first stop.
    static const store::StopRequest& Stop();
    // The status the first stop asks the program to exit with; 0 while none came.
    static int Status();
    // The first stop's name for a message ("SIGINT", "Ctrl+C"); empty while none came.
    static std::string Name();

private:
    struct Previous; // the handling before, as the platform keeps it
    std::unique_ptr<Previous> previous_;
};

} // namespace cli
