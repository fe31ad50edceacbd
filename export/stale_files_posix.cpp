#include "export/stale_files.h"
#include "export/unique_fd.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace katalog_export {
namespace {

struct timespec Now() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

// When this process started (as the program's statics are made): a file made later may belong
// to an export that started meanwhile and has not taken its lock yet.
const struct timespec kStarted = Now();

bool Before(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool Tagged(std::string_view name, std::string_view prefix) {
    return name.size() > prefix.size() && name.starts_with(prefix) &&
           name.find(kTag) != std::string_view::npos;
}

} // namespace

bool MarkLive(int fd) {
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

void RemoveStale(int directory, std::string_view prefix) {
    const int copy = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) {
        return;
    }
    DIR* listing = ::fdopendir(copy);
    if (listing == nullptr) {
        ::close(copy);
        return;
    }
    while (const struct dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (!Tagged(name, prefix)) {
            continue;
        }
        // Never through a link; held locked while it is looked at and removed.
        UniqueFd file(
            ::openat(directory, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat status {};
        if (!file || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
            !Before(status.st_mtim, kStarted) || !MarkLive(file.Get())) {
            continue;
        }
        ::unlinkat(directory, entry->d_name, 0);
    }
    ::closedir(listing);
}

void RemoveStale(const std::string& folder, std::string_view prefix) {
    const UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory) {
        RemoveStale(directory.Get(), prefix);
    }
}

} // namespace katalog_export
