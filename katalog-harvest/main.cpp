// katalog-harvest: the harvest run without the window, for schedules.

#include "katalog-harvest/program.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // The run log names the program that harvested, whatever the executable is called.
    QCoreApplication::setApplicationName(QStringLiteral("katalog-harvest"));
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    return katalog_harvest::Main(arguments);
}
