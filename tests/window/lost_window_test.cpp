// The program on a real X server, whose window another client destroys.

#include "temp_catalogue.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

// Starts the program, waits for its window, destroys it from another client and reports how
// the program ended: "exit=N", or "alive" when it still ran five seconds later.
const char* const kScript = R"(
"$1" & program=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Form1$' | head -n 1)
if [ -z "$window" ]; then kill $program; echo nowindow; exit 0; fi
xdotool windowclose "$window"
for i in $(seq 50); do kill -0 $program 2>/dev/null || break; sleep 0.1; done
if kill -0 $program 2>/dev/null; then kill $program; echo alive; exit 0; fi
wait $program; echo "exit=$?"
)";

TEST(LostWindow, DestroyedByAnotherClientEndsTheProgramAsAClose) {
    for (const char* tool : {"xvfb-run", "xdotool"}) {
        if (QStandardPaths::findExecutable(QString::fromUtf8(tool)).isEmpty()) {
            GTEST_SKIP() << tool << " is not installed: no X server to destroy the window on";
        }
    }
    test_support::TempCatalogue catalogue;
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("DISPLAY"));
    // Under the leak checker: the X platform's D-Bus library keeps an allocation to the end.
    const QString suppressions = catalogue.Dir() + u"/leaks.supp";
    {
        QFile file(suppressions);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("leak:libdbus-1.so\n");
    }
    const QString leakOptions = environment.value(QStringLiteral("LSAN_OPTIONS"));
    environment.insert(QStringLiteral("LSAN_OPTIONS"),
                       (leakOptions.isEmpty() ? QString() : leakOptions + u':') + u"suppressions=" +
                           suppressions);
    run.setProcessEnvironment(environment);
    run.setWorkingDirectory(catalogue.Dir());
    run.start(QStringLiteral("xvfb-run"),
              {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1024x768x24"),
               QStringLiteral("sh"), QStringLiteral("-c"), QString::fromUtf8(kScript),
               QStringLiteral("lost-window"), QStringLiteral(HARVESTER)});
    ASSERT_TRUE(run.waitForFinished(60000)) << "the X session did not end";
    EXPECT_EQ(run.readAllStandardOutput().trimmed().toStdString(), "exit=0")
        << run.readAllStandardError().toStdString();
}

} // namespace
