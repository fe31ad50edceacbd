/*
 * Turns the errno of a failed write into a cli::Error whose message ends with the C library's text
 * for it.
 */
#include "export/errors.h"

#include <cerrno>
#include <cstring>

namespace katalog_export {

void ThrowWriteError(const std::string& what, int error) {
    const bool full = error == ENOSPC || error == EDQUOT;
    throw cli::Error(full ? ExitCode::DiskFull : ExitCode::Unwritable,
                     "cannot write " + what + ": " + std::strerror(error));
}

} // namespace katalog_export
