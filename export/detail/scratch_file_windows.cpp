/*
 * Makes the workbook's scratch file in the system's temporary folder and opens, removes or
 * respells files by path. Paths arrive as UTF-8 and are widened for each system call; only
 * LibraryPath goes on to the ANSI code page. The naming, creation and registration of the scratch
 * file are left to CreateTemporary.
 */
#include "export/detail/scratch_file.h"
#include "export/detail/windows.h"
#include "export/errors.h"
#include "export/stale_files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace katalog_export::detail {

std::string MakeScratchWorkbook(UniqueFd& live, RemoveOnInterrupt& onInterrupt) {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    std::string folder = Narrow(std::wstring(buffer, length));
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) {
        folder.pop_back();
    }
    if (folder.empty()) {
        folder = ".";
    }
    // What killed exports to standard output left there.
    RemoveStale(folder, "workbook" + std::string(kTag));
    return Join(folder, CreateTemporary(folder, "workbook" + std::string(kTag), live, onInterrupt,
                                        "a scratch file in " + folder));
}

UniqueFd OpenForReading(const std::string& path) {
    // Without _O_BINARY the C library would turn CR LF into LF and stop at a Ctrl-Z byte.
    return UniqueFd(::_wopen(Wide(path).c_str(), _O_RDONLY | _O_BINARY));
}

void RemoveFile(const std::string& path) {
    ::DeleteFileW(Wide(path).c_str());
}

std::string LibraryPath(const std::string& path, const std::string& what) {
    const std::wstring wide = Wide(path);
    BOOL lost = FALSE;
    // Without WC_NO_BEST_FIT_CHARS a lookalike letter could be put in without setting lost, and
    // the path would name another file.
    const int size = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(),
                                           int(wide.size()), nullptr, 0, nullptr, &lost);
    std::string narrow(std::size_t(size > 0 ? size : 0), '\0');
    if (size > 0) {
        ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()),
                              narrow.data(), size, nullptr, &lost);
    }
    // An empty path also gives size 0, but that is no failure.
    if (lost || (size == 0 && !wide.empty())) {
        throw cli::Error(ExitCode::Unwritable,
                         "cannot write " + what +
                             ": the workbook library opens only paths that the system's code "
                             "page can spell");
    }
    return narrow;
}

} // namespace katalog_export::detail
