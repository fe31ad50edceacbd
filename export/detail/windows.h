#pragma once

// Private to the export's Windows forms: what they share of the system's calls. Paths are
// UTF-8 in the export and UTF-16 at the system.

#include "export/interruption.h"
#include "export/unique_fd.h"

#include <string>
#include <windows.h>

namespace katalog_export::detail {

std::wstring Wide(const std::string& utf8);
std::string Narrow(const std::wstring& wide);

// A failed call of the system on `what`, with GetLastError's code: DiskFull for a full disk,
// else Unwritable, with the system's reason.
[[noreturn]] void ThrowSystemWriteError(const std::string& what, DWORD code);

// A descriptor of the C library for a handle, which it then owns (closed with it); the bytes
// pass unchanged. Closes the handle and gives an empty one when it cannot.
UniqueFd AdoptHandle(HANDLE handle);

// Makes a new file at path (never opening one that is there, nor a link), for writing; the
// stop's thread can remove it while it is open. INVALID_HANDLE_VALUE and GetLastError's code
// when it cannot.
HANDLE CreateNewFile(const std::wstring& path);

// Folder and name joined as the system takes them; the name alone for an empty folder.
std::string Join(const std::string& folder, const std::string& name);

// Makes a new file (CreateNewFile) named stem and a random suffix in folder, registered with
// onInterrupt before it exists; opens it as file and gives its name. Throws cli::Error naming
// `what`.
std::string CreateTemporary(const std::string& folder, const std::string& stem, UniqueFd& file,
                            RemoveOnInterrupt& onInterrupt, const std::string& what);

} // namespace katalog_export::detail
