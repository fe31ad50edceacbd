/*
 * Runs shell scripts for tests on a virtual X server of their own, after a check that the tools
 * for it are installed.
 */
#include "x_session.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace window::test {

// Looks the tools up on the PATH in this order; an empty result means both were found.
QString MissingXTool() {
    for (const QString& tool : {QStringLiteral("xvfb-run"), QStringLiteral("xdotool")}) {
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            return tool;
        }
    }
    return {};
}

void StartInXSession(QProcess& session, const QString& script, const QStringList& arguments,
                     const QString& folder) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Inherited values could send the program to another Qt platform or to the user's own screen.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("DISPLAY"));
    const QString suppressions = folder + u"/leaks.supp";
    {
        QFile file(suppressions);
        if (file.open(QIODevice::WriteOnly)) {
            file.write("leak:libdbus-1.so\n");
        }
    }
    // Options already set are kept and joined with a colon: "a=1" becomes "a=1:suppressions=" and
    // the path.
    const QString leakOptions = environment.value(QStringLiteral("LSAN_OPTIONS"));
    environment.insert(QStringLiteral("LSAN_OPTIONS"),
                       (leakOptions.isEmpty() ? QString() : leakOptions + u':') + u"suppressions=" +
                           suppressions);
    session.setProcessEnvironment(environment);
    session.setWorkingDirectory(folder);
    // With -a xvfb-run picks a free display number. "x-session" becomes the script's $0, so the
    // arguments start at $1.
    session.start(QStringLiteral("xvfb-run"),
                  QStringList{QStringLiteral("-a"), QStringLiteral("-s"),
                              QStringLiteral("-screen 0 1024x768x24"), QStringLiteral("sh"),
                              QStringLiteral("-c"), script, QStringLiteral("x-session")} +
                      arguments);
}

} // namespace window::test
