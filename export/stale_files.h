#pragma once

// The temporary files of an export (the output under its hidden name, a picture being written,
// the workbook's scratch file) carry kTag in their names and are locked (flock) by the export
// that made them for as long as it lives; the lock goes with the process, however it ends. A
// file with the tag that no export locks, made before this export started, was left by one
// that was killed, and this export removes it. Files without the tag are never touched. On
// Windows an open handle is the lock: a file that any process holds open cannot be opened for
// sole use, which the sweep does before it removes one (stale_files_windows.cpp).

#include <string>
#include <string_view>

namespace katalog_export {

inline constexpr std::string_view kTag = ".katalog-export.";

// Takes the lock that marks the open file as a live export's. False when the file system
// offers no locks: then no later export can tell the file from a live one's, and none removes
// it.
bool MarkLive(int fd);

// Removes, in the folder open at directory (Linux only), the files whose names begin with prefix
// and hold kTag, that no export locks and that were made before this process started. A prefix that
// ends with kTag names one output's temporary files only.
void RemoveStale(int directory, std::string_view prefix);
// The same for the folder at path; a folder that cannot be read is passed over.
void RemoveStale(const std::string& folder, std::string_view prefix);

} // namespace katalog_export
