#include "window/lifecycle.h"

#include <QGuiApplication>

int main(int argc, char** argv) {
    // The desktop entry's id: task bars and docks match the running window with its menu entry,
    // and the window takes the entry's icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(HARVESTER_DESKTOP_ID));
    return window::RunProgram(argc, argv);
}
