#include "window/lifecycle.h"

#include <QCoreApplication>
#include <QGuiApplication>

int main(int argc, char** argv) {
    // The name the run log records for the window's runs, and the window's class, whatever the
    // program file is called.
    QCoreApplication::setApplicationName(QStringLiteral("harvester"));
    // The desktop entry's id: task bars and docks match the running window with its menu entry,
    // and the window takes the entry's icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(HARVESTER_DESKTOP_ID));
    return window::RunProgram(argc, argv);
}
