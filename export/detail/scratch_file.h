#pragma once

// Private to the export: the workbook's scratch file when the output is standard output or a
// device, one form a platform (scratch_file_posix.cpp, scratch_file_windows.cpp).

#include "export/interruption.h"
#include "export/unique_fd.h"

#include <string>

namespace katalog_export::detail {

// Makes a new scratch file for a workbook in the system's folder for them, after removing what
// killed exports left there; registers it with onInterrupt and keeps it marked live through
// live. Its name. Throws cli::Error (Unwritable or DiskFull).
std::string MakeScratchWorkbook(UniqueFd& live, RemoveOnInterrupt& onInterrupt);
// Opens a file to read its bytes as they are; an empty one and errno when it cannot.
UniqueFd OpenForReading(const std::string& path);
// Removes the file if it is there.
void RemoveFile(const std::string& path);

} // namespace katalog_export::detail
