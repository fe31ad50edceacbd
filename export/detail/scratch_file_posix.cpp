/*
 * Creates the workbook's scratch file under TMPDIR, or under /tmp when that is unset or empty, and
 * opens or removes files by path. The caller gets the name back, the open descriptor through live
 * and the removal on a signal through onInterrupt. Stale files are cleared before the new one is
 * made.
 */
#include "export/detail/scratch_file.h"
#include "export/errors.h"
#include "export/stale_files.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace katalog_export::detail {

std::string MakeScratchWorkbook(UniqueFd& live, RemoveOnInterrupt& onInterrupt) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp && *tmp ? tmp : "/tmp";
    // What killed exports to standard output left there.
    RemoveStale(folder, "workbook" + std::string(kTag));
    std::string pattern = folder + "/workbook" + std::string(kTag) + "XXXXXX";
    // mkostemp writes the name it chose over the six X's, so it needs a writable buffer that ends
    // in NUL.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const BlockInterrupts blocked; // until the new file is registered
    live = UniqueFd(::mkostemp(name.data(), O_CLOEXEC));
    if (!live) {
        ThrowWriteError("a scratch file in " + pattern, errno);
    }
    MarkLive(live.Get());
    std::string scratch = name.data();
    onInterrupt = RemoveOnInterrupt(AT_FDCWD, scratch);
    return scratch;
}

UniqueFd OpenForReading(const std::string& path) {
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

void RemoveFile(const std::string& path) {
    ::unlink(path.c_str());
}

std::string LibraryPath(const std::string& path, const std::string&) {
    return path;
}

} // namespace katalog_export::detail
