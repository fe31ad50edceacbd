// harvester-start: the Start-menu entry's program on Windows. Starts harvester in the desktop
// catalogue's folder, %LOCALAPPDATA%\harvester, made with an empty catalogue on each user's
// first start. A program of the window subsystem, so that no console window opens for it.

#include "launcher/first_start.h"
#include "store/catalogue_location.h"

#include <QCoreApplication>
#include <QDir>

int main(int argc, char** argv) {
    const QCoreApplication application(argc, argv);
    // The programs are installed beside the launcher.
    const QDir programs(QCoreApplication::applicationDirPath());
    const bool started = launcher::StartInCatalogueFolder(
        store::DesktopCatalogueFolder(), {programs.filePath(QStringLiteral("make-katalog.exe")),
                                          programs.filePath(QStringLiteral("harvester.exe"))});
    return started ? 0 : 1;
}
