/*
 * Makes folders under a temporary umask and names a file through a hard link, which the kernel
 * makes in one step and refuses when the name exists.
 */
#include "katalog-harvest/new_file.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace katalog_harvest {

bool MakePrivateFolder(const QString& folder) {
    // The umask belongs to the whole process, so the old one is kept and put back right after
    // mkpath.
    const mode_t before = ::umask(077);
    const bool made = QDir().mkpath(folder);
    ::umask(before);
    return made;
}

NewName PlaceUnderNewName(const QString& scratch, const QString& path) {
    const int linked =
        ::link(QFile::encodeName(scratch).constData(), QFile::encodeName(path).constData());
    if (linked == 0) {
        return {NewName::Outcome::Placed, {}};
    }
    const int error = errno;
    if (error == EEXIST) {
        return {NewName::Outcome::Taken, {}};
    }
    return {NewName::Outcome::Failed, QString::fromLocal8Bit(std::strerror(error))};
}

} // namespace katalog_harvest
