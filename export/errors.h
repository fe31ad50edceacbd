#pragma once

#include <stdexcept>
#include <string>

namespace katalog_export {

// The process exit codes, one per kind of failure a user can act on.
enum class ExitCode : int {
    Ok = 0,
    Failed = 1,         // the catalogue could not be read to its end
    Usage = 2,          // unknown option or bad value
    NoCatalogue = 3,    // the file is missing or is no database
    NoTable = 4,        // the file has no table katalog
    MissingColumns = 5, // katalog lacks one of the five columns
    Unwritable = 6,     // the output or the picture folder cannot be written
    DiskFull = 7,       // no space left while writing
    LinkInFolder = 8,   // a picture's name in the folder is a symbolic link
    // Beyond the failures: the reader of the output went away (as if SIGPIPE had ended the
    // program, quietly), and 128 plus the number of a SIGINT, SIGTERM or SIGHUP that ended it.
    OutputClosed = 141,
};

// A failure whose what() is the whole message the user sees.
class ExportError : public std::runtime_error {
public:
    ExportError(ExitCode code, const std::string& message)
        : std::runtime_error(message), code_(code) {}
    ExitCode Code() const { return code_; }

private:
    ExitCode code_;
};

// A failed write of `what` with the errno it left: DiskFull for no space or quota, else
// Unwritable, with the system's reason.
[[noreturn]] void ThrowWriteError(const std::string& what, int error);

} // namespace katalog_export
