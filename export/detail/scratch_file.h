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
// The path as the workbook library opens it (with the C library's fopen): on Linux the same
// bytes; on Windows in the ANSI code page. Throws cli::Error (Unwritable) for a path the code
// page cannot spell, naming `what`.
std::string LibraryPath(const std::string& path, const std::string& what);

} // namespace katalog_export::detail
