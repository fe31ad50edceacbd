// The program on a real X server, whose window another client destroys or asks to close, and
// which takes the user's keys and clicks from the server as a user makes them.

#include "listing_page.h"
#include "scripted_peer.h"
#include "temp_catalogue.h"
#include "x_session.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <string>
#include <vector>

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

// Starts the program, waits for its window, says "ready" and waits for a line on standard input
// (the test stores a record meanwhile, as katalog-harvest would), then in the grid presses F5,
// Down and Ctrl+Delete, answers the question with Return, and closes the window. Reports how the
// program ended.
const char* const kReopenScript = R"(
"$1" & program=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Form1$' | head -n 1)
if [ -z "$window" ]; then kill $program; echo nowindow; exit 0; fi
xdotool mousemove --window "$window" 100 190 click 1
echo ready
if ! read -r stored; then kill $program; echo nostore; exit 0; fi
xdotool key F5
sleep 0.3
xdotool key Down
sleep 0.3
xdotool key ctrl+Delete
sleep 0.5
xdotool key Return
sleep 0.5
xdotool windowclose "$window"
for i in $(seq 100); do kill -0 $program 2>/dev/null || break; sleep 0.1; done
if kill -0 $program 2>/dev/null; then kill $program; echo alive; exit 0; fi
wait $program; echo "exit=$?"
)";

std::vector<std::vector<QVariant>> Codes(const test_support::TempCatalogue& catalogue) {
    return catalogue.Rows(QStringLiteral("SELECT CODE FROM katalog ORDER BY id"));
}

// F5 in the grid shows the record stored by another program: Down reaches it and Ctrl+Delete
// deletes it. Without the reopen the grid would hold one row and the first record would go.
TEST(RealInput, F5InTheGridShowsRecordsStoredMeanwhile) {
    if (const QString missing = MissingXTool(); !missing.isEmpty()) {
        GTEST_SKIP() << missing.toStdString() << " is not installed: no X server to work on";
    }
    test_support::TempCatalogue catalogue;
    catalogue.Exec(QStringLiteral("INSERT INTO katalog (CODE) VALUES ('100001');"));
    QProcess run;
    StartInXSession(run, QString::fromUtf8(kReopenScript), {QStringLiteral(HARVESTER)},
                    catalogue.Dir());
    ASSERT_TRUE(run.waitForReadyRead(30000)) << run.readAllStandardError().toStdString();
    ASSERT_EQ(run.readLine().trimmed().toStdString(), "ready");
    catalogue.Exec(QStringLiteral("INSERT INTO katalog (CODE) VALUES ('100002');"));
    run.write("stored\n");
    run.closeWriteChannel();
    ASSERT_TRUE(run.waitForFinished(60000)) << "the X session did not end";
    EXPECT_EQ(run.readAllStandardOutput().trimmed().toStdString(), "exit=0")
        << run.readAllStandardError().toStdString();
    EXPECT_EQ(Codes(catalogue), (std::vector<std::vector<QVariant>>{{QStringLiteral("100001")}}));
}

// Starts the program, types the listing address $2, presses the harvest button, and once told
// on standard input (the run waits for a picture) clicks the clear button; then closes the window
// once told again (the run has ended).
const char* const kClearScript = R"(
"$1" & program=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Form1$' | head -n 1)
if [ -z "$window" ]; then kill $program; echo nowindow; exit 0; fi
xdotool mousemove --window "$window" 400 18 click 1 key ctrl+a type "$2"
xdotool mousemove --window "$window" 61 28 click 1
if ! read -r asked; then kill $program; echo nofetch; exit 0; fi
xdotool mousemove --window "$window" 721 308 click 1
echo clicked
if ! read -r ended; then kill $program; echo noend; exit 0; fi
sleep 0.5
xdotool windowclose "$window"
for i in $(seq 100); do kill -0 $program 2>/dev/null || break; sleep 0.1; done
if kill -0 $program 2>/dev/null; then kill $program; echo alive; exit 0; fi
wait $program; echo "exit=$?"
)";

// A click on "Очистить базу" while a harvest runs is dropped: after the run it would delete the
// records stored after the click, which the user never saw.
TEST(RealInput, AClearPressDuringAHarvestIsDropped) {
    if (const QString missing = MissingXTool(); !missing.isEmpty()) {
        GTEST_SKIP() << missing.toStdString() << " is not installed: no X server to work on";
    }
    test_support::TempCatalogue catalogue;
    peer::ScriptedPeer site;
    const QString base = QStringLiteral("http://127.0.0.1:%1/cat/").arg(site.Port());
    constexpr int kListingRows = 3;
    std::vector<listing_page::Product> products;
    for (int i = 0; i < kListingRows; ++i) {
        products.push_back({QStringLiteral("41820%1").arg(i), QStringLiteral("images/p%1").arg(i),
                            QStringLiteral("gif"), QStringLiteral("Item %1").arg(i),
                            QStringLiteral("1%1,50").arg(i)});
    }
    site.Route("/cat/index.php?cPath=1",
               peer::Reply("HTTP/1.1 200 OK", {},
                           listing_page::Ansi(listing_page::Page(products)).toStdString()));
    for (int i = 0; i < kListingRows; ++i) {
        const std::string target = "/cat/images/p" + std::to_string(i) + ".gif";
        // The first picture keeps the run going while the clear button is clicked.
        site.RouteActions(
            target, peer::Fault::StallThenReply(i == 0 ? 3000 : 0,
                                                peer::Reply("HTTP/1.1 200 OK", {}, "GIF89a")));
    }
    QTemporaryDir config;
    QDir().mkpath(config.filePath(QStringLiteral("harvester")));
    QFile conf(config.filePath(QStringLiteral("harvester/harvester.conf")));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("[site]\nbase=" + base.toUtf8() + "\ndecimal=,\n");
    conf.close();
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QProcess run;
    StartInXSession(run, QString::fromUtf8(kClearScript),
                    {QStringLiteral(HARVESTER), base + QStringLiteral("index.php?cPath=1")},
                    catalogue.Dir());
    qunsetenv("XDG_CONFIG_HOME");
    for (int waited = 0;
         site.Requests().size() < 2 && run.state() != QProcess::NotRunning && waited < 30000;
         waited += 20) {
        run.waitForFinished(20);
    }
    run.write("asked\n");
    ASSERT_TRUE(run.waitForReadyRead(30000));
    EXPECT_EQ(run.readLine().trimmed().toStdString(), "clicked");
    for (int waited = 0; catalogue.Count() < kListingRows && waited < 30000; waited += 20) {
        run.waitForFinished(20);
    }
    run.write("ended\n");
    run.closeWriteChannel();
    ASSERT_TRUE(run.waitForFinished(60000)) << "the X session did not end";
    EXPECT_EQ(run.readAllStandardOutput().trimmed().toStdString(), "exit=0")
        << run.readAllStandardError().toStdString();
    EXPECT_EQ(catalogue.Count(), kListingRows);
}

} // namespace
