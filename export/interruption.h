#pragma once

#include "cli/stop_signals.h"

#include <cstddef>
#include <string>

namespace katalog_export {

// What a SIGINT, SIGTERM or SIGHUP (on Windows: a stop of the console, see cli/stop_signals.h)
// does to an export while this lives. The stop signals' handler
// (cli::StopSignals, whose Stop() the catalogue's connection takes, so that the statement running
// then ends at once) at once removes every file registered below (the temporary output, a
// scratch workbook, a picture being written) and ends an open progress line; the export then
// stops at its next check (CheckInterrupted) and unwinds as after any failure, so the catalogue
// is closed as usual, and the program ends with 128 plus the signal's number. A blocked write
// returns at the signal (no SA_RESTART); work that checks nothing (the library writing a
// workbook) is cut after a grace of two seconds by an alarm, and a second signal ends the
// program at once, each removing the registered files again first. SIGPIPE is ignored: a write
// to a reader that went away fails with EPIPE. On Windows (interruption_windows.cpp) the stop
// comes on a thread of its own, which removes the registered files while no one registers one;
// no call is cut, and a timer gives the grace.
class InterruptHandlers {
public:
    InterruptHandlers();

private:
    cli::StopSignals signals_;
};

// Throws cli::Error with the stop's status (and no message) once a signal asked to stop.
void CheckInterrupted();

// Registers a file that only exists while the export writes it, for as long as this object
// lives. It never removes the file itself: its owner does, or renames it into place.
class RemoveOnInterrupt {
public:
    RemoveOnInterrupt() = default;
    // A path, or a name relative to the current directory. Throws std::length_error for a name
    // longer than a path can be.
    explicit RemoveOnInterrupt(const std::string& path);
    // The name is relative to the directory descriptor. Linux only.
    RemoveOnInterrupt(int directory, const std::string& name);
    ~RemoveOnInterrupt();
    RemoveOnInterrupt(RemoveOnInterrupt&& other) noexcept;
    RemoveOnInterrupt& operator=(RemoveOnInterrupt&& other) noexcept;
    RemoveOnInterrupt(const RemoveOnInterrupt&) = delete;
    RemoveOnInterrupt& operator=(const RemoveOnInterrupt&) = delete;

    // The file is gone or has its final name: a signal leaves it alone from now on.
    void Release();

private:
    int slot_ = -1;
};

// Holds SIGINT, SIGTERM and SIGHUP back while it lives, for making a file whose name is only
// known once it exists (mkstemp) and registering it: a signal then comes after. On Windows the
// stop's thread waits meanwhile before it removes files.
class BlockInterrupts {
public:
    BlockInterrupts();
    ~BlockInterrupts();
    BlockInterrupts(const BlockInterrupts&) = delete;
    BlockInterrupts& operator=(const BlockInterrupts&) = delete;

private:
    // The signal mask before (a sigset_t); nothing on Windows.
    alignas(std::max_align_t) unsigned char previous_[128];
};

// Whether the progress bar's line is open on standard error, so that a signal ends it. True
// from just before a drawing starts; reading it back as false after a signal says the handler
// has ended the line.
void SetProgressLineOpen(bool open);
bool ProgressLineOpen();

} // namespace katalog_export
