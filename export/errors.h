#pragma once

#include "cli/error.h"

#include <string>

namespace katalog_export {

// The process exit codes, one per kind of failure a user can act on; failures are thrown as
// cli::Error with one of them. 2, 3 and 4 mean what they mean in every companion. 5 is given no
// more: a table katalog that lacks a column is not a catalogue (4), as for katalog-harvest.
enum class ExitCode : int {
    Ok = 0,
    Failed = 1,                                  // the catalogue could not be read to its end
    Usage = cli::status::kUsage,                 // unknown option or bad value
    NoCatalogue = cli::status::kNoCatalogue,     // no catalogue file, or none that can be opened
    NotACatalogue = cli::status::kNotACatalogue, // no database, no table katalog, a column missing
    Unwritable = 6,   // the output or the picture folder cannot be written
    DiskFull = 7,     // no space left while writing
    LinkInFolder = 8, // a picture's name in the folder is a symbolic link
    // Beyond the failures: the reader of the output went away (as if SIGPIPE had ended the
    // program, quietly), and 128 plus the number of a SIGINT, SIGTERM or SIGHUP that ended it.
    OutputClosed = 141,
};

// A failed write of `what` with the errno it left: DiskFull for no space or quota, else
// Unwritable, with the system's reason.
[[noreturn]] void ThrowWriteError(const std::string& what, int error);
// Whether the errno of a failed write says no space or quota (on Windows also the system's own
// codes for a full disk, which its C library leaves beside errno).
bool NoSpace(int error);

} // namespace katalog_export
