#pragma once

#include <csignal>
#include <string>

namespace katalog_export {

// What a SIGINT, SIGTERM or SIGHUP does to an export: it removes every file registered below
// (the temporary output, a scratch workbook, a picture being written), ends an open progress
// line, and ends the program with 128 plus the signal's number. An export is all or nothing, so
// there is nothing to finish first; the catalogue is only ever read. SIGPIPE is ignored: a write
// to a reader that went away fails with EPIPE and ends the export like any failed write.
void InstallInterruptHandlers();

// Registers a file that only exists while the export writes it, for as long as this object
// lives. It never removes the file itself: its owner does, or renames it into place.
class RemoveOnInterrupt {
public:
    RemoveOnInterrupt() = default;
    // The name is relative to the directory descriptor (AT_FDCWD for the current directory).
    // Throws std::length_error for a name longer than a path can be.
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
// known once it exists (mkstemp) and registering it: a signal then comes after.
class BlockInterrupts {
public:
    BlockInterrupts();
    ~BlockInterrupts();
    BlockInterrupts(const BlockInterrupts&) = delete;
    BlockInterrupts& operator=(const BlockInterrupts&) = delete;

private:
    sigset_t previous_;
};

// Whether the progress bar's line is open on standard error, so that a signal ends it.
void SetProgressLineOpen(bool open);

} // namespace katalog_export
