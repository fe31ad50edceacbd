#include "katalog-harvest/desktop_catalogue.h"

#include "katalog-harvest/exit_status.h"
#include "store/schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace katalog_harvest {
namespace {

[[noreturn]] void CannotMake(const QString& path, const QString& reason) {
    throw cli::Error(
        ExitStatus::NoCatalogue,
        QString(u"cannot make the desktop catalogue "_s + path + u": "_s + reason).toStdString());
}

} // namespace

bool MakeDesktopCatalogue(const QString& path) {
    if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
        return false;
    }
    const QString folder = QFileInfo(path).absolutePath();
    const QByteArray folderName = QFile::encodeName(folder);
    if (!QFileInfo(folder).isDir()) {
        // As the launcher's umask 077: the catalogue is the user's own.
        const mode_t before = ::umask(077);
        const bool made = QDir().mkpath(folder);
        ::umask(before);
        if (!made) {
            CannotMake(path, u"its folder cannot be made"_s);
        }
    }
    // Written under a name of its own beside it, then linked under its name, which fails
    // rather than replaces when someone else got there first.
    const QString scratch = folder + u"/.katalog.mdb."_s +
                            QString::number(QRandomGenerator::system()->generate64(), 36);
    try {
        store::CreateCatalogueFile(scratch);
    } catch (const std::exception& error) {
        CannotMake(path, QString::fromUtf8(error.what()));
    }
    const int linked =
        ::link(QFile::encodeName(scratch).constData(), QFile::encodeName(path).constData());
    const int linkError = errno;
    QFile::remove(scratch);
    if (linked == 0) {
        return true;
    }
    if (linkError == EEXIST) {
        return false;
    }
    CannotMake(path, QString::fromLocal8Bit(std::strerror(linkError)));
}

} // namespace katalog_harvest
