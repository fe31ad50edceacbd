#include "cli/detail/catalogue_file.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace cli::detail {

CatalogueFile LookAt(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            return {FileKind::Unreadable, std::strerror(errno)};
        }
        char target[4096];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
        if (length >= 0) {
            return {FileKind::DanglingLink, std::string(target, std::size_t(length))};
        }
        return {FileKind::Missing, {}};
    }
    const FileKind kind = S_ISREG(info.st_mode)                            ? FileKind::Regular
                          : S_ISDIR(info.st_mode)                          ? FileKind::Folder
                          : S_ISFIFO(info.st_mode)                         ? FileKind::NamedPipe
                          : S_ISSOCK(info.st_mode)                         ? FileKind::Socket
                          : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? FileKind::Device
                                                                           : FileKind::Other;
    return {kind, {}};
}

} // namespace cli::detail
