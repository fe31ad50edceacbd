/*
 * Sorts a failed write by its errno, so that a full disk and an exhausted quota (EDQUOT) share one
 * exit code.
 */
#include "export/errors.h"

#include <cerrno>
#include <cstring>

namespace katalog_export {

bool NoSpace(int error) {
    return error == ENOSPC || error == EDQUOT;
}

void ThrowWriteError(const std::string& what, int error) {
    throw cli::Error(NoSpace(error) ? ExitCode::DiskFull : ExitCode::Unwritable,
                     "cannot write " + what + ": " + std::strerror(error));
}

} // namespace katalog_export
