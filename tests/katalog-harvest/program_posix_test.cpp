// katalog-harvest's cases that only POSIX systems have: the journal's stream under systemd, a
// pseudo-terminal, a symbolic link in the current folder, a library preloaded into the program
// that makes a sync of the WAL meet a full disk.

#include "harvest_cases.h"
#include "odd_storage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

using harvest_test::KatalogHarvest;
using harvest_test::Lines;
using harvest_test::Untimed;
using shop::Outcome;

// Under systemd the program's standard error is the journal, which JOURNAL_STREAM names by
// device and inode: failure lines then carry the error priority on each line, a retry the
// warning priority, and page lines none. Elsewhere no line carries one.
TEST_F(KatalogHarvest, MarksFailureLinesWithTheJournalsPriorityWhenWritingToIt) {
    const QString a = site.AddPage(QStringLiteral("1"), shop::MakeItems(0, 1));
    const QString refused = [] {
        std::uint16_t port = 0;
        {
            peer::ScriptedPeer gone;
            port = gone.Port();
        }
        return QStringLiteral("http://127.0.0.1:%1/cat/index.php?cPath=9").arg(port);
    }();
    for (const bool journal : {true, false}) {
        const QString errFile = QDir(catalogue.Dir()).filePath(u"stderr"_s);
        QFile::remove(errFile);
        QFile(errFile).open(QIODevice::WriteOnly);
        struct stat file {};
        ASSERT_EQ(::stat(QFile::encodeName(errFile).constData(), &file), 0);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
        environment.insert(u"XDG_CONFIG_HOME"_s, catalogue.Dir() + u"/no-config"_s);
        if (journal) {
            environment.insert(
                u"JOURNAL_STREAM"_s,
                QStringLiteral("%1:%2").arg(qulonglong(file.st_dev)).arg(qulonglong(file.st_ino)));
        } else {
            environment.remove(u"JOURNAL_STREAM"_s);
        }
        process.setProcessEnvironment(environment);
        process.setStandardErrorFile(errFile);
        process.start(QString::fromUtf8(KATALOG_HARVEST),
                      Arguments({a, refused}, {u"--retries"_s, u"1"_s}));
        ASSERT_TRUE(process.waitForStarted(30000)) << process.errorString().toStdString();
        process.waitForFinished(60000);
        ASSERT_EQ(process.state(), QProcess::NotRunning);
        EXPECT_EQ(process.exitCode(), 1);
        QFile err(errFile);
        ASSERT_TRUE(err.open(QIODevice::ReadOnly));
        QStringList lines;
        for (const QString& line : Lines(QString::fromUtf8(err.readAll()))) {
            lines.append(Untimed(line));
        }
        const QString e = journal ? u"<3>"_s : QString();
        const QString w = journal ? u"<4>"_s : QString();
        // The second run finds the code stored by the first.
        const QString codes = journal ? u"1 new code"_s : u"0 new codes"_s;
        EXPECT_EQ(lines, (QStringList{u"1: 1 record ("_s + codes + u", 0 prices changed) in T s"_s,
                                      w + refused +
                                          u": Socket Error # 10061 Connection refused.; trying "
                                          u"again in T s (1 of 1)"_s,
                                      e + refused + u": Socket Error # 10061"_s,
                                      e + u"Connection refused."_s,
                                      u"katalog-harvest: 1 of 2 pages harvested, 1 record "
                                      u"stored"_s}))
            << journal;
    }
}

// On a terminal the progress is a bar, redrawn in place while a page is harvested (page k of n,
// records stored of the rows on the page), with each page's line printed above it and the bar
// cleared at the end.
TEST_F(KatalogHarvest, DrawsABarOnATerminal) {
    const auto first = shop::MakeItems(0, 3);
    const QString a = site.AddPage(QStringLiteral("1"), first);
    const QString b = site.AddPage(QStringLiteral("2"), shop::MakeItems(10, 1));
    // A wait long enough for the bar to be drawn again, with the first record stored.
    server.RouteActions(
        shop::Shop::PictureTarget(first[1]),
        peer::Fault::StallThenReply(
            600, peer::Reply("HTTP/1.1 200 OK", {}, first[1].picture.toStdString())));

    const shop::TerminalOutcome outcome = shop::RunOnTerminal(Arguments({a, b}), catalogue.Dir());
    EXPECT_EQ(outcome.exit, 0) << outcome.screen;
    const std::string& screen = outcome.screen;
    // A drawing is cleared behind its text, a line of text takes the bar's place.
    const std::string erase = "\x1b[K";
    const std::string clear = "\r" + erase;
    // The first record stored, the second row's picture awaited.
    EXPECT_NE(
        screen.find("\r[####################..........] page 1 of 2, 1 of 3 rows stored" + erase),
        std::string::npos)
        << screen;
    EXPECT_NE(screen.find(clear + "1: 3 records (3 new codes, 0 prices changed) in "),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("\r[..............................] page 2 of 2" + erase + clear +
                          "2: 1 record (1 new code, 0 prices changed) in "),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find(" s\r\nkatalog-harvest: 2 of 2 pages harvested, 4 records stored\r\n"),
              std::string::npos)
        << screen;
    // Nothing of the bar is left behind the last line.
    EXPECT_TRUE(screen.ends_with("stored\r\n") || screen.ends_with("stored\r\n" + clear)) << screen;
    EXPECT_EQ(shop::StoredRecords(catalogue).size(), 4u);
}

// A ./katalog.mdb that is a link to a file that is gone is reported, not passed over for the
// desktop catalogue; katalog-export says the same.
TEST_F(KatalogHarvest, ReportsADanglingCatalogueLinkInTheCurrentFolder) {
    const QString a = site.AddPage(QStringLiteral("1"), shop::MakeItems(0, 1));
    QTemporaryDir work;
    const QString desktop = work.filePath(u"data/harvester/katalog.mdb"_s);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(desktop).path()));
    ASSERT_TRUE(QFile::copy(catalogue.Path(), desktop));
    const QString folder = work.filePath(u"here"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::link(u"gone.mdb"_s, folder + u"/katalog.mdb"_s));
    const QStringList settings{u"XDG_DATA_HOME="_s + work.filePath(u"data"_s)};
    const Outcome outcome =
        shop::RunHarvest({u"--site-base"_s, site.SiteBase(), a}, folder, settings);
    EXPECT_EQ(outcome.exit, 3) << outcome.err.toStdString();
    EXPECT_EQ(outcome.err,
              u"katalog-harvest: no catalogue katalog.mdb: it is a symbolic link to gone.mdb, "
              u"which does not exist\n"_s);
    EXPECT_EQ(test_support::CountRecords(desktop), 0);
    EXPECT_FALSE(QFileInfo::exists(folder + u"/gone.mdb"_s));

    QProcess exporter;
    exporter.setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_DATA_HOME"_s, work.filePath(u"data"_s));
    exporter.setProcessEnvironment(environment);
    exporter.start(QString::fromUtf8(KATALOG_EXPORT), {u"-o"_s, u"-"_s});
    ASSERT_TRUE(exporter.waitForFinished(60000));
    EXPECT_EQ(exporter.exitCode(), 3);
    EXPECT_EQ(QString::fromUtf8(exporter.readAllStandardError()),
              u"katalog-export: no catalogue katalog.mdb: it is a symbolic link to gone.mdb, "
              u"which does not exist\n"_s);
}

// One sync of the WAL meets a full disk. At the run log's start, the log says so and the records
// go in; at a record's post, the harvest ends with the full disk's status and message.
struct NoSpaceCase {
    const char* name;
    int failingSync; // which sync of the WAL fails
    int exit;
    const char* message;
    qint64 stored;
};

void PrintTo(const NoSpaceCase& c, std::ostream* out) {
    *out << c.name;
}

class NoSpace : public testing::TestWithParam<NoSpaceCase> {};

// The failing sync, behind a sanitized build's runtime, which must come first.
QString Preload() {
    const QString first = QString::fromUtf8(PRELOAD_FIRST);
    return (first.isEmpty() ? QString() : first + u" "_s) + QString::fromUtf8(FAILING_SYNC_LIBRARY);
}

TEST_P(NoSpace, IsTheFullDiskWhicheverSyncMeetsIt) {
    const NoSpaceCase& c = GetParam();
    peer::ScriptedPeer server;
    shop::Shop site{server};
    test_support::TempCatalogue catalogue;
    const QString address = site.AddPage(u"1"_s, shop::MakeItems(0, 3));
    const shop::Outcome outcome = shop::RunHarvest(
        {u"--quiet"_s, u"--catalogue"_s, catalogue.Path(), u"--site-base"_s, site.SiteBase(),
         address},
        catalogue.Dir(),
        {u"LD_PRELOAD="_s + Preload(), u"FAILING_SYNC="_s + QString::number(c.failingSync)});
    EXPECT_EQ(outcome.exit, c.exit) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.contains(QString::fromUtf8(c.message))) << outcome.err.toStdString();
    EXPECT_EQ(catalogue.Rows(u"SELECT count(*) FROM katalog"_s).at(0).at(0).toLongLong(), c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Syncs, NoSpace,
    testing::Values(NoSpaceCase{"AtTheLogsStart", 1, 0,
                                "warning: the run log could not be written (database or disk is "
                                "full); the records are stored without it",
                                3},
                    NoSpaceCase{"AtAPost", 4, 6, "database or disk is full", 1}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
