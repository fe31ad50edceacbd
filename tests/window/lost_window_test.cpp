// The program on a real X server, whose window another client destroys or asks to close.

#include "scripted_peer.h"
#include "temp_catalogue.h"
#include "x_session.h"

#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using window::test::MissingXTool;
using window::test::StartInXSession;

// Starts the program, waits for its window, destroys it from another client and reports how
// the program ended: "exit=N", or "alive" when it still ran five seconds later.
const char* const kDestroyScript = R"(
"$1" & program=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Form1$' | head -n 1)
if [ -z "$window" ]; then kill $program; echo nowindow; exit 0; fi
xdotool windowclose "$window"
for i in $(seq 50); do kill -0 $program 2>/dev/null || break; sleep 0.1; done
if kill -0 $program 2>/dev/null; then kill $program; echo alive; exit 0; fi
wait $program; echo "exit=$?"
)";

TEST(LostWindow, DestroyedByAnotherClientEndsTheProgramAsAClose) {
    if (const QString missing = MissingXTool(); !missing.isEmpty()) {
        GTEST_SKIP() << missing.toStdString() << " is not installed: no X server to work on";
    }
    test_support::TempCatalogue catalogue;
    QProcess run;
    StartInXSession(run, QString::fromUtf8(kDestroyScript), {QStringLiteral(HARVESTER)},
                    catalogue.Dir());
    ASSERT_TRUE(run.waitForFinished(60000)) << "the X session did not end";
    EXPECT_EQ(run.readAllStandardOutput().trimmed().toStdString(), "exit=0")
        << run.readAllStandardError().toStdString();
}

// Starts the program, types the listing address $2 into the address box, presses the harvest
// button, and once told on standard input (the site has the page's request, which it never
// answers) asks the window to close as the title bar's close button does. Reports how the
// program ended: "exit=N", or "alive" when it still ran ten seconds later.
const char* const kCloseScript = R"(
"$1" & program=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Form1$' | head -n 1)
if [ -z "$window" ]; then kill $program; echo nowindow; exit 0; fi
xdotool mousemove --window "$window" 400 18 click 1 key ctrl+a type "$2"
xdotool mousemove --window "$window" 61 28 click 1
if ! read -r asked; then kill $program; echo nofetch; exit 0; fi
"$3" "$window"
for i in $(seq 100); do kill -0 $program 2>/dev/null || break; sleep 0.1; done
if kill -0 $program 2>/dev/null; then kill $program; echo alive; exit 0; fi
wait $program; echo "exit=$?"
)";

TEST(CloseRequest, DuringAHarvestStopsItAndEndsTheProgramWithZero) {
    if (const QString missing = MissingXTool(); !missing.isEmpty()) {
        GTEST_SKIP() << missing.toStdString() << " is not installed: no X server to work on";
    }
    test_support::TempCatalogue catalogue;
    peer::ScriptedPeer site;
    site.RouteActions("/cat/index.php?cPath=1",
                      peer::Fault::StallThenReply(600'000, peer::Reply("HTTP/1.1 200 OK", {}, {})));
    const QString address =
        QStringLiteral("http://127.0.0.1:%1/cat/index.php?cPath=1").arg(site.Port());
    QProcess run;
    StartInXSession(run, QString::fromUtf8(kCloseScript),
                    {QStringLiteral(HARVESTER), address, QStringLiteral(X_CLOSE_REQUEST)},
                    catalogue.Dir());
    // The page's request, or the session's end without one.
    for (int waited = 0;
         site.Requests().empty() && run.state() != QProcess::NotRunning && waited < 30000;
         waited += 20) {
        run.waitForFinished(20);
    }
    const bool fetched = !site.Requests().empty();
    run.write(fetched ? "asked\n" : "");
    run.closeWriteChannel();
    ASSERT_TRUE(run.waitForFinished(60000)) << "the X session did not end";
    ASSERT_TRUE(fetched) << run.readAllStandardOutput().toStdString()
                         << run.readAllStandardError().toStdString();
    EXPECT_EQ(run.readAllStandardOutput().trimmed().toStdString(), "exit=0")
        << run.readAllStandardError().toStdString();
    EXPECT_EQ(site.Requests().size(), 1u);
    EXPECT_EQ(catalogue.Count(), 0);
}

} // namespace
