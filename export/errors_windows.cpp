#include "export/errors.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <windows.h>

namespace katalog_export {

// The C library maps a full disk to ENOSPC; the system's own code it keeps in _doserrno.
bool NoSpace(int error) {
    return error == ENOSPC || _doserrno == ERROR_DISK_FULL || _doserrno == ERROR_HANDLE_DISK_FULL;
}

void ThrowWriteError(const std::string& what, int error) {
    throw cli::Error(NoSpace(error) ? ExitCode::DiskFull : ExitCode::Unwritable,
                     "cannot write " + what + ": " + std::strerror(error));
}

} // namespace katalog_export
