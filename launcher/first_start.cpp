#include "launcher/first_start.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace launcher {
namespace {
const char* const kCatalogueName = "katalog.mdb";
} // namespace

bool StartInCatalogueFolder(const QString& folder, const Programs& programs) {
    if (!QDir().mkpath(folder)) {
        return false;
    }
    // Started from a process without a console, as the launcher is, Qt gives a console program
    // such as make-katalog no console window of its own, so none flashes up.
    if (!QFileInfo::exists(QDir(folder).filePath(QString::fromUtf8(kCatalogueName)))) {
        QProcess makeKatalog;
        makeKatalog.setWorkingDirectory(folder);
        makeKatalog.setStandardOutputFile(QProcess::nullDevice());
        makeKatalog.start(programs.makeKatalog, {});
        makeKatalog.waitForFinished(-1);
    }
    QProcess window;
    window.setProgram(programs.window);
    window.setWorkingDirectory(QDir::toNativeSeparators(folder));
    return window.startDetached();
}

} // namespace launcher
