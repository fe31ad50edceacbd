/*
 * Looks at what a path leads to without opening it, and returns quietly for a regular file or
 * throws with a message that fits what was found. The path is followed through links, so a link to
 * a regular file passes.
 */
#include "export/catalogue_file.h"

#include "export/errors.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace katalog_export {

void CheckCatalogueFile(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // A link with a missing target also gives ENOENT here. readlink looks at the link itself
        // and fails when the path is none, which tells the two cases apart.
        if (errno == ENOENT) {
            // A link whose file is gone is named as such: the user made it and can mend it.
            char target[4096];
            const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
            if (length >= 0) {
                throw ExportError(ExitCode::NoCatalogue,
                                  "no catalogue " + path + ": it is a symbolic link to " +
                                      std::string(target, std::size_t(length)) +
                                      ", which does not exist");
            }
            throw ExportError(ExitCode::NoCatalogue, "no catalogue " + path + ": no such file");
        }
        throw ExportError(ExitCode::NoCatalogue,
                          "cannot open the catalogue " + path + ": " + std::strerror(errno));
    }
    // Stays null for a regular file, the one kind that passes.
    const char* what = S_ISREG(info.st_mode)                            ? nullptr
                       : S_ISDIR(info.st_mode)                          ? "a folder"
                       : S_ISFIFO(info.st_mode)                         ? "a named pipe"
                       : S_ISSOCK(info.st_mode)                         ? "a socket"
                       : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "a device"
                                                                        : "no regular file";
    if (what) {
        throw ExportError(ExitCode::NoCatalogue,
                          "the catalogue " + path + " is " + what + ", not a catalogue file");
    }
}

} // namespace katalog_export
