/*
 * Makes the suites' temporary folders and named pipes with POSIX calls.
 */
#include "export_files.h"

#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace export_files {

fs::path MakeTempDir() {
    std::string pattern = (fs::temp_directory_path() / "export-files.XXXXXX").string();
    // Replaces the X's in place, so pattern then names the new folder.
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("no temporary directory");
    }
    return pattern;
}

bool MakeFifo(const std::string& path) {
    return ::mkfifo(path.c_str(), 0644) == 0;
}

} // namespace export_files
