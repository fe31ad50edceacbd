// katalog-harvest as a user or a timer runs it: a child process against a catalogue site on
// loopback, storing into real catalogue files, stopped by the system's own requests, two at once
// on one file. What only POSIX systems have is in program_posix_test.cpp.

#include "harvest_cases.h"
#include "odd_storage.h"
#include "user_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using harvest_test::KatalogHarvest;
using harvest_test::Lines;
using harvest_test::Records;
using harvest_test::Untimed;
using shop::Item;
using shop::Outcome;
using test_support::TempCatalogue;

// Three pages, harvested in the order given, over one connection, the site's cookie carried from
// the first page to every later request; one line per page and a summary.
TEST_F(KatalogHarvest, HarvestsThePagesInOrderOverOneConnection) {
    const auto first = shop::MakeItems(0, 3);
    const auto second = shop::MakeItems(10, 2);
    const auto third = shop::MakeItems(20, 4);
    const QString a = site.AddPage(QStringLiteral("1"), first, {"Set-Cookie: shop=42"});
    const QString b = site.AddPage(QStringLiteral("2"), second);
    const QString c = site.AddPage(QStringLiteral("3_7"), third);

    const Outcome outcome = Harvest({a, b, c});
    EXPECT_EQ(outcome.exit, 0) << outcome.err.toStdString();
    EXPECT_EQ(shop::StoredRecords(catalogue), Records({first, second, third}));

    std::vector<std::string> expected;
    for (const auto& [path, items] : {std::pair{QStringLiteral("1"), first},
                                      {QStringLiteral("2"), second},
                                      {QStringLiteral("3_7"), third}}) {
        expected.push_back(shop::Shop::ListingTarget(path));
        for (const Item& item : items) {
            expected.push_back(shop::Shop::PictureTarget(item));
        }
    }
    EXPECT_EQ(peer::WithoutChecks(shop::RequestTargets(server), expected), expected);
    EXPECT_EQ(server.Connections(), 1);
    const std::vector<std::string> requests = server.Requests();
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_NE(requests[i].find("\r\nCookie: shop=42\r\n"), std::string::npos) << requests[i];
    }

    QStringList lines;
    for (const QString& line : Lines(outcome.err)) {
        lines.append(Untimed(line));
    }
    EXPECT_EQ(lines, (QStringList{u"1: 3 records (3 new codes, 0 prices changed) in T s"_s,
                                  u"2: 2 records (2 new codes, 0 prices changed) in T s"_s,
                                  u"3_7: 4 records (4 new codes, 0 prices changed) in T s"_s,
                                  u"katalog-harvest: 3 of 3 pages harvested, 9 records stored"_s}));
    EXPECT_TRUE(outcome.out.isEmpty());
}

// The addresses a list file names come after those of the command line, its comments and blank
// lines skipped; without any address the default listing page of the site base is harvested.
TEST_F(KatalogHarvest, TakesAddressesFromAListFileAfterThoseGiven) {
    const auto first = shop::MakeItems(0, 1);
    const auto second = shop::MakeItems(10, 2);
    const auto third = shop::MakeItems(20, 1);
    const QString a = site.AddPage(QStringLiteral("1"), first);
    const QString b = site.AddPage(QStringLiteral("2"), second);
    const QString c = site.AddPage(QStringLiteral("3"), third);
    const QString list = WriteFile("listings", ("# daily\n\n  " + b.toUtf8() + "  \r\n   # " +
                                                a.toUtf8() + "\n" + c.toUtf8()));

    const Outcome outcome = Harvest({a}, {QStringLiteral("--addresses-from"), list});
    EXPECT_EQ(outcome.exit, 0) << outcome.err.toStdString();
    EXPECT_EQ(shop::StoredRecords(catalogue), Records({first, second, third}));
}

TEST_F(KatalogHarvest, HarvestsTheDefaultListingPageOfTheSiteBase) {
    const auto items = shop::MakeItems(0, 2);
    site.AddPage(QStringLiteral("418209_463431"), items);
    const Outcome outcome = Harvest({});
    EXPECT_EQ(outcome.exit, 0) << outcome.err.toStdString();
    EXPECT_EQ(shop::StoredRecords(catalogue), Records({items}));
    EXPECT_EQ(Lines(outcome.err).size(), 1);
    EXPECT_TRUE(outcome.err.startsWith(u"418209_463431: 2 records (2 new codes"_s))
        << outcome.err.toStdString();
}

// A page that fails between two good ones: its message is the one the window's error box shows,
// behind the page's address; the next page is harvested, and the status is 1. The record the
// failing row had begun is dropped: the next page stores its own records only, and counts them.
struct FailingPage {
    const char* label;
    // Serves the middle page (or not) and gives its address and the records it leaves, and the
    // address of the picture whose fetch failed, which the message names.
    std::function<QString(peer::ScriptedPeer&, shop::Shop&, std::vector<std::string>&, QString&)>
        serve;
    QString message;
};

void PrintTo(const FailingPage& c, std::ostream* out) {
    *out << c.label;
}

class FailingPageBetweenGoodOnes : public KatalogHarvest,
                                   public testing::WithParamInterface<FailingPage> {};

TEST_P(FailingPageBetweenGoodOnes, IsReportedAndTheNextPageHarvested) {
    const FailingPage& c = GetParam();
    const auto first = shop::MakeItems(0, 2);
    const auto third = shop::MakeItems(20, 2);
    const QString a = site.AddPage(QStringLiteral("1"), first);
    const QString z = site.AddPage(QStringLiteral("3"), third);
    std::vector<std::string> middle;
    QString picture;
    const QString b = c.serve(server, site, middle, picture);
    const QString message =
        picture.isEmpty() ? c.message : c.message + u" (picture "_s + picture + u')';

    const Outcome outcome = Harvest({a, b, z});
    EXPECT_EQ(outcome.exit, 1) << outcome.err.toStdString();
    std::vector<std::string> expected = Records({first});
    expected.insert(expected.end(), middle.begin(), middle.end());
    const std::vector<std::string> last = Records({third});
    expected.insert(expected.end(), last.begin(), last.end());
    EXPECT_EQ(shop::StoredRecords(catalogue), expected);

    const QStringList lines = Lines(outcome.err);
    ASSERT_EQ(lines.size(), 4 + message.count(u'\n')) << outcome.err.toStdString();
    EXPECT_TRUE(lines[0].startsWith(u"1: 2 records"_s));
    EXPECT_TRUE(outcome.err.contains(u'\n' + b + u": " + message + u'\n'))
        << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.contains(u"\n3: 2 records (2 new codes, 0 prices changed) in "_s))
        << outcome.err.toStdString();
    EXPECT_TRUE(lines.back().startsWith(u"katalog-harvest: 2 of 3 pages harvested"_s));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailingPageBetweenGoodOnes,
    testing::Values(
        FailingPage{"ListingNotFound",
                    [](peer::ScriptedPeer&, shop::Shop& site, std::vector<std::string>&, QString&) {
                        return site.Address(QStringLiteral("404"));
                    },
                    u"HTTP/1.1 404 Not Found."_s},
        FailingPage{
            "ConnectionRefused",
            [](peer::ScriptedPeer&, shop::Shop&, std::vector<std::string>&, QString&) {
                // A port nobody listens on: the peer that had it is gone.
                std::uint16_t port = 0;
                {
                    peer::ScriptedPeer gone;
                    port = gone.Port();
                }
                return QStringLiteral("http://127.0.0.1:%1/cat/index.php?cPath=9").arg(port);
            },
            u"Socket Error # 10061\nConnection refused."_s},
        FailingPage{"PictureNotFound",
                    [](peer::ScriptedPeer& server, shop::Shop& site, std::vector<std::string>& left,
                       QString& picture) {
                        auto items = shop::MakeItems(10, 3);
                        const QString address = site.AddPage(QStringLiteral("2"), items);
                        server.Route(shop::Shop::PictureTarget(items[1]),
                                     peer::Reply("HTTP/1.1 404 Not Found", {}, "gone"));
                        left = {shop::StoredRecord(items[0])};
                        picture = site.SiteBase() + items[1].picturePath + u'.' + items[1].ext;
                        return address;
                    },
                    u"HTTP/1.1 404 Not Found."_s},
        FailingPage{
            "PriceNotANumber",
            [](peer::ScriptedPeer&, shop::Shop& site, std::vector<std::string>& left, QString&) {
                auto items = shop::MakeItems(10, 2);
                items[1].price = QStringLiteral("12,50");
                const QString address = site.AddPage(QStringLiteral("2"), items);
                // The second, begun but unpriced, is dropped with its page.
                left = {shop::StoredRecord(items[0])};
                return address;
            },
            u"'12,50' is not a valid floating point value."_s}),
    [](const auto& info) { return std::string(info.param.label); });

// A wrong site base: the page's pictures lie under it, and the failure names the picture's
// address, so the base is seen to be wrong.
TEST_F(KatalogHarvest, NamesThePictureThatFailedUnderAWrongSiteBase) {
    const QString a = site.AddPage(QStringLiteral("1"), shop::MakeItems(0, 2));
    std::uint16_t port = 0;
    {
        peer::ScriptedPeer gone;
        port = gone.Port();
    }
    const QString wrong = QStringLiteral("http://127.0.0.1:%1/cat/").arg(port);
    const Outcome outcome = shop::RunHarvest(
        {u"--catalogue"_s, catalogue.Path(), u"--site-base"_s, wrong, a}, catalogue.Dir());
    EXPECT_EQ(outcome.exit, 1) << outcome.err.toStdString();
    const auto first = shop::MakeItem(0);
    EXPECT_EQ(outcome.err, a + u": Socket Error # 10061\nConnection refused. (picture "_s + wrong +
                               first.picturePath + u'.' + first.ext + u")\n"_s);
    EXPECT_EQ(catalogue.Count(), 0);
}

// A page fetched whole that lists no product row: its own line, outcome and exit status, since
// in a schedule it most often means that the site changed its pages. A failure elsewhere still
// makes the status 1.
TEST_F(KatalogHarvest, APageWithoutProductRowsIsEmpty) {
    const QString a = site.AddPage(QStringLiteral("1"), shop::MakeItems(0, 2));
    const QString empty = site.AddPage(QStringLiteral("2"), {});
    Outcome outcome = Harvest({a, empty}, {u"-q"_s});
    EXPECT_EQ(outcome.exit, 7) << outcome.err.toStdString();
    EXPECT_EQ(outcome.err,
              empty + u": no product row on the page (empty); has the site changed its pages?\n"_s);
    EXPECT_EQ(
        catalogue.Rows(u"SELECT outcome, records FROM harvest_run ORDER BY run_id"_s),
        (std::vector<std::vector<QVariant>>{{u"completed"_s, qint64(2)}, {u"empty"_s, qint64(0)}}));
    outcome = Harvest({empty, site.Address(u"404"_s)}, {u"-q"_s});
    EXPECT_EQ(outcome.exit, 1) << outcome.err.toStdString();
}

// A listing page that the site refuses for a while (503, 429 with Retry-After) is tried again
// as often as --retries allows, each try logged as its run; without tries left it fails as
// before. Other failures, and failures after the first row, are never tried again.
struct RetryCase {
    const char* label;
    int retries;
    int exit;
    int listingRequests;
    QStringList outcomes;
};

void PrintTo(const RetryCase& c, std::ostream* out) {
    *out << c.label;
}

class Retries : public KatalogHarvest, public testing::WithParamInterface<RetryCase> {};

TEST_P(Retries, TryAPassingFailureAgain) {
    const RetryCase& c = GetParam();
    const auto items = shop::MakeItems(0, 2);
    const QString a = site.AddPage(QStringLiteral("1"), items);
    server.PushScript({peer::ReadRequest(),
                       peer::Send(peer::Reply("HTTP/1.1 503 Service Unavailable",
                                              {"Retry-After: 0", "Connection: close"}, "busy")),
                       peer::Close()});
    server.PushScript({peer::ReadRequest(),
                       peer::Send(peer::Reply("HTTP/1.1 429 Too Many Requests",
                                              {"Retry-After: 0", "Connection: close"}, "slow")),
                       peer::Close()});
    const Outcome outcome = Harvest({a}, {u"--retries"_s, QString::number(c.retries)});
    EXPECT_EQ(outcome.exit, c.exit) << outcome.err.toStdString();
    int listing = 0;
    for (const std::string& target : shop::RequestTargets(server)) {
        listing += target == shop::Shop::ListingTarget(u"1"_s) ? 1 : 0;
    }
    EXPECT_EQ(listing, c.listingRequests);
    QStringList outcomes;
    for (const auto& run : catalogue.Rows(u"SELECT outcome FROM harvest_run ORDER BY run_id"_s)) {
        outcomes.append(run[0].toString());
    }
    EXPECT_EQ(outcomes, c.outcomes);
    EXPECT_EQ(shop::StoredRecords(catalogue),
              c.exit == 0 ? Records({items}) : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Tries, Retries,
    testing::Values(RetryCase{"None", 0, 1, 1, {u"failed"_s}},
                    RetryCase{"TooFew", 1, 1, 2, {u"failed"_s, u"failed"_s}},
                    RetryCase{"Enough", 2, 0, 3, {u"failed"_s, u"failed"_s, u"completed"_s}},
                    RetryCase{"More", 5, 0, 3, {u"failed"_s, u"failed"_s, u"completed"_s}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(KatalogHarvest, NeverTriesAgainAPictureOrAPageThatIsNotThere) {
    auto items = shop::MakeItems(0, 2);
    const QString a = site.AddPage(QStringLiteral("1"), items);
    server.Route(shop::Shop::PictureTarget(items[1]),
                 peer::Reply("HTTP/1.1 503 Service Unavailable", {"Retry-After: 0"}, ""));
    const QString gone = site.Address(u"404"_s);
    const Outcome outcome = Harvest({a, gone}, {u"--retries"_s, u"3"_s});
    EXPECT_EQ(outcome.exit, 1) << outcome.err.toStdString();
    EXPECT_FALSE(outcome.err.contains(u"trying again"_s)) << outcome.err.toStdString();
    EXPECT_EQ(catalogue.Rows(u"SELECT count(*) FROM harvest_run"_s),
              (std::vector<std::vector<QVariant>>{{qint64(2)}}));
}

// Every way the program refuses to start, each with its own status and its message on standard
// error, before anything is fetched or written.
struct StatusCase {
    const char* label;
    // Prepares the test's folder and gives the arguments before the address.
    std::function<QStringList(const TempCatalogue&)> prepare;
    int exit;
    // What standard error holds, with PATH for the catalogue's path and DIR for its folder.
    QString message;
};

void PrintTo(const StatusCase& c, std::ostream* out) {
    *out << c.label;
}

class Statuses : public KatalogHarvest, public testing::WithParamInterface<StatusCase> {};

TEST_P(Statuses, AreDistinctAndDocumented) {
    const StatusCase& c = GetParam();
    const QString address = site.AddPage(QStringLiteral("1"), shop::MakeItems(0, 2));
    const QStringList arguments = c.prepare(catalogue);
    const QString path =
        arguments.size() > 1 && arguments[0] == u"--catalogue" ? arguments[1] : catalogue.Path();
    const QByteArray before = test_support::FileBytes(path);

    const Outcome outcome = shop::RunHarvest(
        arguments + QStringList{QStringLiteral("--site-base"), site.SiteBase(), address},
        catalogue.Dir());
    EXPECT_EQ(outcome.exit, c.exit) << outcome.err.toStdString();
    QString message = c.message;
    message.replace(u"PATH"_s, path).replace(u"DIR"_s, catalogue.Dir());
    // The system's own words for a file that is not there: "No such file or directory".
    message.replace(u"MISSING"_s, [&] {
        QFile none(QDir(catalogue.Dir()).filePath(u"none"_s));
        return none.open(QIODevice::ReadOnly) ? QString() : none.errorString();
    }());
    EXPECT_EQ(outcome.err, message);
    if (c.exit != 0) {
        EXPECT_TRUE(server.Requests().empty());
        EXPECT_EQ(test_support::FileBytes(path), before);
    }
}

QString WriteIn(const TempCatalogue& catalogue, const char* name, const QByteArray& bytes) {
    const QString path = QDir(catalogue.Dir()).filePath(QString::fromUtf8(name));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// A catalogue file made from the given statements, beside the test's own, in the rollback
// journal's mode: a refused file must stay as it was, never switched to WAL.
QString Database(const TempCatalogue& catalogue, const QString& sql) {
    const QString path = QDir(catalogue.Dir()).filePath(QStringLiteral("other.mdb"));
    QFile::remove(path);
    {
        TempCatalogue scratch(sql);
        scratch.Exec(u"PRAGMA journal_mode=DELETE;"_s);
        QFile::copy(scratch.Path(), path);
    }
    return path;
}

INSTANTIATE_TEST_SUITE_P(
    Exit, Statuses,
    testing::Values(
        StatusCase{"AllHarvested",
                   [](const TempCatalogue& c) {
                       return QStringList{u"--quiet"_s, u"--catalogue"_s, c.Path()};
                   },
                   0, QString()},
        StatusCase{"UnknownOption", [](const TempCatalogue&) { return QStringList{u"--all"_s}; }, 2,
                   u"katalog-harvest: unknown option \"--all\" (see --help)\n"_s},
        StatusCase{"AddressListMissing",
                   [](const TempCatalogue& c) {
                       return QStringList{u"--catalogue"_s, c.Path(), u"--addresses-from"_s,
                                          c.Dir() + u"/none"_s};
                   },
                   2, u"katalog-harvest: cannot read the address list DIR/none: MISSING\n"_s},
        StatusCase{"AddressListOfComments",
                   [](const TempCatalogue& c) {
                       return QStringList{u"--catalogue"_s, c.Path(), u"--addresses-from"_s,
                                          WriteIn(c, "list", "# later\n\n")};
                   },
                   2, u"katalog-harvest: the address list DIR/list names no address\n"_s},
        StatusCase{"NoCatalogue",
                   [](const TempCatalogue& c) {
                       return QStringList{u"--catalogue"_s, c.Dir() + u"/missing.mdb"_s};
                   },
                   3, u"katalog-harvest: no catalogue PATH: no such file\n"_s},
        StatusCase{"NotADatabase",
                   [](const TempCatalogue& c) {
                       return QStringList{u"--catalogue"_s,
                                          WriteIn(c, "notes.mdb", QByteArray(2048, 'x'))};
                   },
                   4, u"katalog-harvest: PATH is not a catalogue: file is not a database\n"_s},
        StatusCase{
            "NoTableKatalog",
            [](const TempCatalogue& c) {
                return QStringList{u"--catalogue"_s, Database(c, u"CREATE TABLE other (x);"_s)};
            },
            4, u"katalog-harvest: PATH is not a catalogue: it has no table katalog\n"_s},
        StatusCase{"ColumnsMissing",
                   [](const TempCatalogue& c) {
                       return QStringList{
                           u"--catalogue"_s,
                           Database(c, u"CREATE TABLE katalog (id INTEGER PRIMARY KEY, CODE TEXT, "
                                       u"name_tovara TEXT, cost REAL);"_s)};
                   },
                   4,
                   u"katalog-harvest: the table katalog in PATH lacks the column(s) foto, ext\n"_s},
        StatusCase{"NoCostColumn",
                   [](const TempCatalogue& c) {
                       return QStringList{
                           u"--catalogue"_s,
                           Database(c, u"CREATE TABLE katalog (CODE TEXT, foto BLOB, ext "
                                       u"TEXT, name_tovara TEXT);"_s)};
                   },
                   4, u"katalog-harvest: the table katalog in PATH lacks the column(s) cost\n"_s},
        StatusCase{"KatalogAView",
                   [](const TempCatalogue& c) {
                       return QStringList{
                           u"--catalogue"_s,
                           Database(c, u"CREATE TABLE k (CODE TEXT, foto BLOB, ext TEXT, "
                                       u"name_tovara TEXT, cost REAL); CREATE VIEW katalog AS "
                                       u"SELECT * FROM k;"_s)};
                   },
                   4,
                   u"katalog-harvest: katalog in PATH is a view, not a table: records cannot be "
                   u"stored into it\n"_s}),
    [](const auto& info) { return std::string(info.param.label); });

// A catalogue this process cannot write: status 5 before any page is fetched, the file as it
// was.
TEST_F(KatalogHarvest, RefusesAReadOnlyCatalogue) {
    const QString address = site.AddPage(QStringLiteral("1"), shop::MakeItems(0, 2));
    test_support::Unwritable unwritable(catalogue.Path());
    if (!unwritable.Made()) {
        GTEST_SKIP() << "cannot make the catalogue unwritable: " << unwritable.Why();
    }
    const QByteArray before = test_support::FileBytes(catalogue.Path());
    const Outcome outcome = Harvest({address});
    EXPECT_EQ(outcome.exit, 5) << outcome.err.toStdString();
    EXPECT_EQ(outcome.err, u"katalog-harvest: the catalogue "_s + catalogue.Path() +
                               u" is read-only: nothing could be stored\n"_s);
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(test_support::FileBytes(catalogue.Path()), before);
}

// The disk fills in the middle of the first page: the records before stay whole, the failure
// is reported as the window reports it, no later page is fetched, and the status is 6.
TEST_F(KatalogHarvest, StopsWhenTheDiskIsFull) {
    test_support::ScratchMount disk(test_support::ScratchMount::Kind::Ext4SmallBlocks, 8192);
    if (!disk.Mounted()) {
        GTEST_SKIP() << "no full disk to test on: " << disk.Why();
    }
    const QString path = disk.Dir() + u"/katalog.mdb"_s;
    test_support::MakeCatalogue(path, 0);
    const auto items = shop::MakeItems(0, 60, 48 * 1024);
    const QString first = site.AddPage(QStringLiteral("1"), items);
    const QString second = site.AddPage(QStringLiteral("2"), shop::MakeItems(100, 1));
    ASSERT_TRUE(disk.Fill(600));

    const Outcome outcome =
        shop::RunHarvest({u"--catalogue"_s, path, u"--site-base"_s, site.SiteBase(), first, second},
                         catalogue.Dir());
    EXPECT_EQ(outcome.exit, 6) << outcome.err.toStdString();
    // Read back with room again: the plain reader below maps the WAL index without the
    // program's care for file systems whose blocks are smaller than a memory page.
    disk.Unfill();
    EXPECT_EQ(outcome.err, first +
                               u": database or disk is full.\nkatalog-harvest: the disk is "
                               u"full; no further page is harvested\nkatalog-harvest: 0 of 2 "
                               u"pages harvested, "_s +
                               QString::number(test_support::CountRecords(path)) +
                               u" records stored\n"_s);
    for (const std::string& target : shop::RequestTargets(server)) {
        EXPECT_NE(target, shop::Shop::ListingTarget(u"2"_s));
    }
    EXPECT_EQ(test_support::IntegrityCheck(path), u"ok");
    const qint64 stored = test_support::CountRecords(path);
    EXPECT_GT(stored, 0);
    EXPECT_LT(stored, 60);
    // Whole records only, those of the first rows.
    TempCatalogue copy;
    for (const QString& file : {QString(), u"-wal"_s}) {
        QFile::remove(copy.Path() + file);
        ASSERT_TRUE(!QFile::exists(path + file) || QFile::copy(path + file, copy.Path() + file));
    }
    const std::vector<std::string> records = shop::StoredRecords(copy);
    ASSERT_EQ(qint64(records.size()), stored);
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i], shop::StoredRecord(items[i])) << i;
    }
}

// Each page's counts compare every stored record with the previous record of its code: the
// catalogue's own, an earlier row of the same page, a record another program stored while the
// page was being harvested.
TEST_F(KatalogHarvest, CountsNewCodesAndChangedPricesAgainstThePreviousRecordOfEachCode) {
    catalogue.Exec(u"INSERT INTO katalog (CODE, cost) VALUES ('100000', 0.25), ('100001', 7), "
                   u"('100001', 1.25), ('100002', 9), ('100003', NULL);"_s);
    auto items = shop::MakeItems(0, 6);
    // 100000 as before; 100001 as its last record, not as an older one; 100002 changed;
    // 100003 had no price; 100004 new, then seen again on the same page at another price; 100005
    // stored by another program while the page waits for the picture before it.
    items.insert(items.begin() + 5, shop::MakeItem(4));
    items[5].price = QStringLiteral("8.00");
    items[5].cost = 8;
    items[5].picturePath = QStringLiteral("img/again");
    const QString address = site.AddPage(QStringLiteral("5"), items);
    server.RouteActions(
        shop::Shop::PictureTarget(items[5]),
        peer::Fault::StallThenReply(
            1500, peer::Reply("HTTP/1.1 200 OK", {}, items[5].picture.toStdString())));

    shop::HarvestProcess harvest(Arguments({address}), catalogue.Dir());
    ASSERT_TRUE(shop::WaitForRequest(server, shop::Shop::PictureTarget(items[5])));
    catalogue.Exec(u"INSERT INTO katalog (CODE, cost) VALUES ('100005', 5.25);"_s);
    const Outcome outcome = harvest.Finish();
    EXPECT_EQ(outcome.exit, 0) << outcome.err.toStdString();
    EXPECT_EQ(Untimed(outcome.err), u"5: 7 records (1 new code, 3 prices changed) in T s\n"_s);

    // The same page again: every code known, every price as last time, the second 100004 back at
    // its first price.
    server.RouteActions(shop::Shop::PictureTarget(items[5]), {});
    site.AddPage(QStringLiteral("5"), items);
    const Outcome again = Harvest({address});
    EXPECT_EQ(Untimed(again.err), u"5: 7 records (0 new codes, 2 prices changed) in T s\n"_s);
}

// Each request to stop that the system can send the program alone (SIGINT, SIGTERM and SIGHUP;
// on Windows Ctrl+C and Ctrl+Break), while a page waits on the site, in the middle of a page or
// between two: the records stored stay, the row waited for leaves nothing, no later page is
// fetched, and the status is the request's (128 plus the signal's number; 130 for both of
// Windows').
struct StopCase {
    shop::StopKind kind;
    bool betweenPages;
};

void PrintTo(const StopCase& c, std::ostream* out) {
    *out << c.kind.name << (c.betweenPages ? " between pages" : " mid-page");
}

std::vector<StopCase> StopCases() {
    std::vector<StopCase> cases;
    for (const bool betweenPages : {false, true}) {
        for (const shop::StopKind& kind : shop::StopKinds()) {
            cases.push_back({kind, betweenPages});
        }
    }
    return cases;
}

class Stop : public KatalogHarvest, public testing::WithParamInterface<StopCase> {};

TEST_P(Stop, EndsAtARowBoundaryWithTheSignalsStatus) {
    const StopCase& c = GetParam();
    const auto first = shop::MakeItems(0, 5);
    const auto second = shop::MakeItems(10, 3);
    const QString a = site.AddPage(QStringLiteral("1"), first);
    const QString b = site.AddPage(QStringLiteral("2"), second);
    const QString z = site.AddPage(QStringLiteral("3"), shop::MakeItems(20, 1));
    // Waits long enough for any test, and then would answer.
    const std::string waitedFor =
        c.betweenPages ? shop::Shop::ListingTarget(u"2"_s) : shop::Shop::PictureTarget(first[3]);
    server.RouteActions(waitedFor,
                        peer::Fault::StallThenReply(60000, peer::Reply("HTTP/1.1 200 OK", {}, "")));

    shop::HarvestProcess harvest(Arguments({a, b, z}), catalogue.Dir());
    ASSERT_TRUE(shop::WaitForRequest(server, waitedFor));
    // Picture requests may go ahead of the rows: the run waits once the rows before are stored.
    const qint64 before = c.betweenPages ? 5 : 3;
    for (int i = 0; i < 2000 && catalogue.Count() < before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(catalogue.Count(), before);
    if (const std::string why = harvest.Stop(c.kind); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const Outcome outcome = harvest.Finish(30000);
    EXPECT_EQ(outcome.exit, c.kind.status) << outcome.err.toStdString();

    const std::vector<Item> stored(first.begin(), first.begin() + (c.betweenPages ? 5 : 3));
    EXPECT_EQ(shop::StoredRecords(catalogue), Records({stored}));
    // No later page was fetched.
    for (const std::string& target : shop::RequestTargets(server)) {
        EXPECT_NE(target, shop::Shop::ListingTarget(u"3"_s));
        EXPECT_TRUE(c.betweenPages || target != shop::Shop::ListingTarget(u"2"_s)) << target;
    }
    const QString name = QString::fromUtf8(c.kind.name);
    const QString expected =
        c.betweenPages
            ? u"1: 5 records (5 new codes, 0 prices changed) in T s\n2: 0 records (0 new codes, 0 "
              u"prices changed) in T s, stopped\nkatalog-harvest: stopped by "_s +
                  name + u" after 5 records\n"_s
            : u"1: 3 records (3 new codes, 0 prices changed) in T s, stopped\nkatalog-harvest: "
              u"stopped by "_s +
                  name + u" after 3 records\n"_s;
    EXPECT_EQ(Untimed(outcome.err), expected);
    const auto runs = catalogue.Rows(u"SELECT records, outcome FROM harvest_run ORDER BY run_id"_s);
    ASSERT_EQ(runs.size(), c.betweenPages ? 2u : 1u);
    EXPECT_EQ(runs.back()[0].toLongLong(), c.betweenPages ? 0 : 3);
    EXPECT_EQ(runs.back()[1].toString(), u"stopped"_s);
}

INSTANTIATE_TEST_SUITE_P(Signals, Stop, testing::ValuesIn(StopCases()), [](const auto& info) {
    return std::string(info.param.kind.label) +
           (info.param.betweenPages ? "BetweenPages" : "MidPage");
});

// Two programs harvest into one catalogue at once, their posts interleaved: every record of
// each is stored once, whole, and each counts its own.
TEST_F(KatalogHarvest, TwoProgramsShareOneCatalogue) {
    constexpr int kRows = 150;
    const auto mine = shop::MakeItems(0, kRows, 2000);
    const auto theirs = shop::MakeItems(1000, kRows, 2000);
    const QString a = site.AddPage(QStringLiteral("1"), mine);
    const QString b = site.AddPage(QStringLiteral("2"), theirs);
    // A little wait on every picture keeps both runs going side by side, and a long one in the
    // middle of the first lets the second store its records meanwhile, however the two start.
    for (const auto* items : {&mine, &theirs}) {
        for (const Item& item : *items) {
            server.RouteActions(
                shop::Shop::PictureTarget(item),
                peer::Fault::StallThenReply(
                    &item == &mine[kRows / 2] ? 2500 : 3,
                    peer::Reply("HTTP/1.1 200 OK", {}, item.picture.toStdString())));
        }
    }

    shop::HarvestProcess first(Arguments({a}), catalogue.Dir());
    shop::HarvestProcess second(Arguments({b}), catalogue.Dir());
    const Outcome one = first.Finish();
    const Outcome two = second.Finish();
    EXPECT_EQ(one.exit, 0) << one.err.toStdString();
    EXPECT_EQ(two.exit, 0) << two.err.toStdString();
    EXPECT_TRUE(Untimed(one.err).startsWith(u"1: 150 records (150 new codes, 0 prices changed)"_s));
    EXPECT_TRUE(Untimed(two.err).startsWith(u"2: 150 records (150 new codes, 0 prices changed)"_s));

    std::vector<std::string> ours, others;
    const std::vector<std::string> expectedOurs = Records({mine});
    const std::vector<std::string> expectedTheirs = Records({theirs});
    int switches = 0;
    bool lastWasOurs = true;
    for (const std::string& record : shop::StoredRecords(catalogue)) {
        const bool isOurs =
            std::find(expectedOurs.begin(), expectedOurs.end(), record) != expectedOurs.end();
        (isOurs ? ours : others).push_back(record);
        switches += !ours.empty() && !others.empty() && isOurs != lastWasOurs ? 1 : 0;
        lastWasOurs = isOurs;
    }
    EXPECT_EQ(ours, expectedOurs);
    EXPECT_EQ(others, expectedTheirs);
    // Not a requirement of the program, but of the test: the two did run side by side.
    EXPECT_GE(switches, 2);
    // Each record names the run of the page it came from, however the posts interleaved.
    const auto runs = catalogue.Rows(
        u"SELECT substr(k.CODE, 1, 3), h.listing_address, count(*) FROM katalog k JOIN "
        u"harvest_record r ON r.record_id = k.id JOIN harvest_run h ON h.run_id = r.run_id "
        u"GROUP BY 1, 2 ORDER BY 1"_s);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0][0].toString(), u"100"_s);
    EXPECT_EQ(runs[0][1].toString(), a);
    EXPECT_EQ(runs[0][2].toLongLong(), kRows);
    EXPECT_EQ(runs[1][0].toString(), u"101"_s);
    EXPECT_EQ(runs[1][1].toString(), b);
    EXPECT_EQ(runs[1][2].toLongLong(), kRows);
}

// Every page's run is in the catalogue's run log under the program's name, in order, with its
// times, records and outcome, and every record names the run that stored it.
TEST_F(KatalogHarvest, LogsEveryPagesRunAndTheRunOfEveryRecord) {
    const auto first = shop::MakeItems(0, 2);
    auto second = shop::MakeItems(10, 2);
    const auto third = shop::MakeItems(20, 3);
    const QString a = site.AddPage(QStringLiteral("1"), first);
    const QString b = site.AddPage(QStringLiteral("2"), second);
    server.Route(shop::Shop::PictureTarget(second[1]),
                 peer::Reply("HTTP/1.1 500 Internal Server Error", {}, ""));
    const QString c = site.AddPage(QStringLiteral("3"), third);

    const Outcome outcome = Harvest({a, b, c});
    EXPECT_EQ(outcome.exit, 1) << outcome.err.toStdString();
    const auto runs =
        catalogue.Rows(u"SELECT run_id, program, listing_address, started, ended, "
                       u"records, outcome, message FROM harvest_run ORDER BY run_id"_s);
    ASSERT_EQ(runs.size(), 3u);
    const QRegularExpression iso(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d+)?Z$"));
    const QStringList addresses{a, b, c};
    // The second page's record begun by its failing row is dropped, not stored by the third.
    const QList<qint64> records{2, 1, 3};
    const QStringList outcomes{u"completed"_s, u"failed"_s, u"completed"_s};
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto& run = runs[i];
        EXPECT_EQ(run[1].toString(), u"katalog-harvest"_s);
        EXPECT_EQ(run[2].toString(), addresses[qsizetype(i)]);
        EXPECT_TRUE(iso.match(run[3].toString()).hasMatch()) << run[3].toString().toStdString();
        EXPECT_TRUE(iso.match(run[4].toString()).hasMatch()) << run[4].toString().toStdString();
        EXPECT_LE(run[3].toString(), run[4].toString());
        if (i > 0) {
            EXPECT_LE(runs[i - 1][4].toString(), run[3].toString());
        }
        EXPECT_EQ(run[5].toLongLong(), records[qsizetype(i)]);
        EXPECT_EQ(run[6].toString(), outcomes[qsizetype(i)]);
    }
    EXPECT_EQ(runs[1][7].toString(), u"HTTP/1.1 500 Internal Server Error"_s);
    EXPECT_TRUE(runs[0][7].isNull());

    // Which run stored each record, in storage order.
    const auto stored = catalogue.Rows(u"SELECT k.CODE, r.run_id FROM katalog k LEFT JOIN "
                                       u"harvest_record r ON r.record_id = k.id ORDER BY k.id"_s);
    const qint64 run1 = runs[0][0].toLongLong(), run2 = runs[1][0].toLongLong(),
                 run3 = runs[2][0].toLongLong();
    const std::vector<std::pair<QString, qint64>> expected{
        {first[0].code, run1}, {first[1].code, run1}, {second[0].code, run2},
        {third[0].code, run3}, {third[1].code, run3}, {third[2].code, run3}};
    std::vector<std::pair<QString, qint64>> actual;
    for (const auto& row : stored) {
        actual.emplace_back(row[0].toString(), row[1].toLongLong());
    }
    EXPECT_EQ(actual, expected);
}

// The site base and the prices' decimal separator from the settings file the window reads too
// ($XDG_CONFIG_HOME/harvester/harvester.conf, on Windows under APPDATA), so one build serves any
// site and the timer reads prices as the desktop does whatever its locale (C.UTF-8 here); the
// command line overrides it, and a refused value is named with its file.
struct SettingsCase {
    const char* label;
    const char* file;    // the file's text, "@BASE@" the shop's site base
    QStringList options; // before the address, "@BASE@" likewise
    const char* price;   // the second item's price as the page writes it: "12,50"
    int exit;
    const char* message; // standard error with FILE for the file, nullptr: not checked
};

void PrintTo(const SettingsCase& c, std::ostream* out) {
    *out << c.label;
}

class SiteSettings : public KatalogHarvest, public testing::WithParamInterface<SettingsCase> {};

TEST_P(SiteSettings, AreReadFromTheSettingsFile) {
    const SettingsCase& c = GetParam();
    auto items = shop::MakeItems(0, 2);
    items[1].price = QString::fromUtf8(c.price);
    items[1].cost = 12.5;
    // The first price with the same separator as the second's.
    items[0].price.replace(u'.', items[1].price[2]);
    const QString a = site.AddPage(QStringLiteral("1"), items);
    QTemporaryDir config;
    ASSERT_TRUE(QDir().mkpath(config.filePath(u"harvester"_s)));
    const QString file = config.filePath(u"harvester/harvester.conf"_s);
    QFile conf(file);
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write(QString::fromUtf8(c.file).replace(u"@BASE@"_s, site.SiteBase()).toUtf8());
    conf.close();
    QStringList arguments{u"--catalogue"_s, catalogue.Path()};
    for (const QString& option : c.options) {
        arguments.append(QString(option).replace(u"@BASE@"_s, site.SiteBase()));
    }
    arguments.append(a);

    const Outcome outcome = shop::RunHarvest(
        arguments, catalogue.Dir(),
        {QString::fromUtf8(test_support::TheUserFolders().config) + u"="_s + config.path()});
    EXPECT_EQ(outcome.exit, c.exit) << outcome.err.toStdString();
    if (c.exit == 0) {
        EXPECT_EQ(shop::StoredRecords(catalogue), Records({items}));
    } else {
        EXPECT_EQ(catalogue.Count(), 0);
    }
    if (c.message != nullptr) {
        EXPECT_EQ(outcome.err, QString::fromUtf8(c.message).replace(u"FILE"_s, file));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, SiteSettings,
    testing::Values(
        SettingsCase{"BaseAndComma", "[site]\nbase=@BASE@\ndecimal=,\n", {}, "12,50", 0, nullptr},
        SettingsCase{
            "QuotedPoint", "[site]\nbase=@BASE@\ndecimal=\".\"\n", {}, "12.50", 0, nullptr},
        SettingsCase{"CommandLineDecimalFirst",
                     "[site]\nbase=@BASE@\ndecimal=,\n",
                     {u"--decimal"_s, u"."_s},
                     "12.50",
                     0,
                     nullptr},
        SettingsCase{"CommandLineBaseFirst",
                     "[site]\nbase=http://127.0.0.1:1/cat/\ndecimal=,\n",
                     {u"--site-base"_s, u"@BASE@"_s},
                     "12,50",
                     0,
                     nullptr},
        SettingsCase{"RefusedBase",
                     "[site]\nbase=https://shop/cat/\n",
                     {},
                     "12.50",
                     2,
                     "katalog-harvest: FILE: [site] base \"https://shop/cat/\" is refused: it "
                     "does not start with http://; it must be http://HOST[:PORT]/cat/\n"},
        SettingsCase{"RefusedDecimal",
                     "[site]\nbase=@BASE@\ndecimal=dot\n",
                     {},
                     "12.50",
                     2,
                     "katalog-harvest: FILE: [site] decimal \"dot\" is refused: it is not one "
                     "character; write decimal=, or decimal=.\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// --store changes over simulated days of one page: a price changes, a product goes and comes
// back unchanged, a picture changes, a row's price is no number one day. Only what changed is
// stored; every whole listing of the page notes the codes it listed; katalog-export's history
// tells when each code was last listed and which vanished.
TEST_F(KatalogHarvest, StoresChangesOnlyAndNotesTheCodesEachRunListed) {
    auto items = shop::MakeItems(0, 3); // A, B, C
    const Item d = shop::MakeItem(3);
    const QString page = site.AddPage(QStringLiteral("1"), items);
    const QStringList store{u"--store"_s, u"changes"_s, u"--changes"_s};
    QString report; // what the last day's run said changed
    const auto day = [&](const std::vector<Item>& listed) {
        site.AddPage(QStringLiteral("1"), listed);
        const Outcome outcome = Harvest({page}, store);
        EXPECT_EQ(outcome.exit, 0) << outcome.err.toStdString();
        report = shop::ProgramText(outcome.out);
        return shop::StoredRecords(catalogue).size();
    };
    EXPECT_EQ(day(items), 3u); // day 1: all new
    EXPECT_EQ(report, u"1: new 100000\n1: new 100001\n1: new 100002\n"_s);
    EXPECT_EQ(day(items), 3u); // day 2: nothing changed
    EXPECT_EQ(report, QString());
    auto day3 = std::vector<Item>{items[0], items[1], d};
    day3[0].price = u"150.00"_s;
    day3[0].cost = 150;
    EXPECT_EQ(day(day3), 5u); // day 3: A's price, D new; C gone
    EXPECT_EQ(report, u"1: new 100003\n1: price 100000 0.25 -> 150\n1: vanished 100002\n"_s);
    // The history: C is vanished, last listed by the second run; the others by the third.
    {
        QProcess exporter;
        exporter.start(
            QString::fromUtf8(KATALOG_EXPORT),
            {u"--catalogue"_s, catalogue.Path(), u"--history"_s, u"--no-bom"_s, u"-o"_s, u"-"_s});
        ASSERT_TRUE(exporter.waitForFinished(60000));
        ASSERT_EQ(exporter.exitCode(), 0) << exporter.readAllStandardError().toStdString();
        const QStringList lines = QString::fromUtf8(exporter.readAllStandardOutput())
                                      .split(u"\r\n"_s, Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 5);
        const QStringList header = lines[0].split(u';');
        const qsizetype code = header.indexOf(u"CODE"_s), lastSeen = header.indexOf(u"last_seen"_s),
                        vanished = header.indexOf(u"vanished"_s);
        ASSERT_GE(lastSeen, 0);
        ASSERT_GE(vanished, 0);
        const auto started = [&](int run) {
            return catalogue.Rows(u"SELECT started FROM harvest_run WHERE run_id = %1"_s.arg(run))
                .at(0)
                .at(0)
                .toString();
        };
        QStringList got;
        for (const QString& line : lines.mid(1)) {
            const QStringList cells = line.split(u';');
            got.append(cells[code] + u' ' +
                       (cells[lastSeen] == started(3)   ? u"3"_s
                        : cells[lastSeen] == started(2) ? u"2"_s
                                                        : cells[lastSeen]) +
                       u' ' + cells[vanished]);
        }
        EXPECT_EQ(got, (QStringList{items[0].code + u" 3 "_s, items[1].code + u" 3 "_s,
                                    items[2].code + u" 2 vanished"_s, d.code + u" 3 "_s}));

        // --latest --since the third run: every code listed from then on with its latest
        // record, B's from the first run among them; C, last listed before, is not.
        QProcess latest;
        latest.start(QString::fromUtf8(KATALOG_EXPORT),
                     {u"--catalogue"_s, catalogue.Path(), u"--latest"_s, u"--since"_s, started(3),
                      u"--no-bom"_s, u"-o"_s, u"-"_s});
        ASSERT_TRUE(latest.waitForFinished(60000));
        ASSERT_EQ(latest.exitCode(), 0) << latest.readAllStandardError().toStdString();
        QStringList codes;
        const QStringList rows =
            QString::fromUtf8(latest.readAllStandardOutput()).split(u"\r\n"_s, Qt::SkipEmptyParts);
        for (const QString& row : rows.mid(1)) {
            codes.append(row.split(u';')[1]);
        }
        EXPECT_EQ(codes, (QStringList{items[1].code, day3[0].code, d.code}));
    }
    auto day4 = std::vector<Item>{day3[0], items[1], items[2], d};
    day4[1].picture[10] = 'X'; // B's picture changed
    EXPECT_EQ(day(day4), 6u);  // day 4: C back as it was: not stored
    EXPECT_EQ(shop::StoredRecords(catalogue),
              (std::vector<std::string>{shop::StoredRecord(items[0]), shop::StoredRecord(items[1]),
                                        shop::StoredRecord(items[2]), shop::StoredRecord(day3[0]),
                                        shop::StoredRecord(d), shop::StoredRecord(day4[1])}));
    // Day 5: a row's price is no number: the page fails, stores nothing of that row and notes
    // no listing, so nothing reads as vanished.
    auto day5 = day4;
    day5[2].price = u"12,50"_s;
    site.AddPage(QStringLiteral("1"), day5);
    EXPECT_EQ(Harvest({page}, store).exit, 1);
    EXPECT_EQ(catalogue.Count(), 6);

    const auto seen = catalogue.Rows(
        u"SELECT code, first_run, last_run FROM harvest_seen ORDER BY code, first_run"_s);
    EXPECT_EQ(seen, (std::vector<std::vector<QVariant>>{{items[0].code, qint64(1), qint64(4)},
                                                        {items[1].code, qint64(1), qint64(4)},
                                                        {items[2].code, qint64(1), qint64(2)},
                                                        {items[2].code, qint64(4), qint64(4)},
                                                        {d.code, qint64(3), qint64(4)}}));
    EXPECT_EQ(catalogue.Rows(u"SELECT records, outcome FROM harvest_run ORDER BY run_id"_s),
              (std::vector<std::vector<QVariant>>{{qint64(3), u"completed"_s},
                                                  {qint64(0), u"completed"_s},
                                                  {qint64(2), u"completed"_s},
                                                  {qint64(1), u"completed"_s},
                                                  {qint64(0), u"failed"_s}}));
}

// The change report as CSV and JSON, with every record stored (--store all): the vanished codes
// are those the previous completed run of the page stored that this one did not list.
TEST_F(KatalogHarvest, ReportsWhatChangedAsCsvAndJson) {
    auto items = shop::MakeItems(0, 2);
    const QString page = site.AddPage(QStringLiteral("1"), items);
    ASSERT_EQ(Harvest({page}).exit, 0);
    items[0].price = u"7.50"_s;
    items[0].cost = 7.5;
    auto next = std::vector<Item>{items[0], shop::MakeItem(5)};
    site.AddPage(QStringLiteral("1"), next);
    Outcome outcome = Harvest({page}, {u"--changes-format"_s, u"json"_s});
    EXPECT_EQ(outcome.exit, 0) << outcome.err.toStdString();
    EXPECT_EQ(shop::ProgramText(outcome.out),
              u"{\"changed\":[{\"code\":\"100000\",\"new\":7.5,\"old\":0.25}],\"new\":"
              u"[\"100005\"],\"page\":\""_s +
                  page + u"\",\"run\":2,\"vanished\":[\"100001\"]}\n"_s);
    site.AddPage(QStringLiteral("1"), items);
    outcome = Harvest({page}, {u"--changes-format=csv"_s});
    EXPECT_EQ(outcome.exit, 0) << outcome.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(outcome.out),
              u"page;change;code;old;new\r\n"_s + page + u";vanished;100005;;\r\n"_s);
}

// A fresh account's timer: the service's command, run in the configuration folder, with no
// desktop catalogue yet, makes it (in a folder of the user's alone) and harvests into it, as the
// menu's first start makes it.
TEST_F(KatalogHarvest, MakesTheDesktopCatalogueOfAFreshAccount) {
    const auto items = shop::MakeItems(0, 2);
    const QString a = site.AddPage(QStringLiteral("1"), items);
    const test_support::UserFolders& folders = test_support::TheUserFolders();
    QTemporaryDir work;
    const QString home = work.filePath(u"home"_s);
    const QString config = home + u"/.config/harvester"_s;
    ASSERT_TRUE(QDir().mkpath(config));
    QFile listings(config + u"/listings"_s);
    ASSERT_TRUE(listings.open(QIODevice::WriteOnly));
    listings.write(a.toUtf8() + "\n");
    listings.close();
    const QString dataFolder = home + u'/' + QString::fromUtf8(folders.dataBelowHome);
    const QString desktop = dataFolder + u"/harvester/katalog.mdb"_s;

    const QStringList arguments{u"--site-base"_s, site.SiteBase(), u"--addresses-from"_s,
                                config + u"/listings"_s};
    // The data folder as a fresh account has it: by the home's on Linux, by the variable
    // Windows sets for every session.
    const QString data = QString::fromUtf8(folders.data);
    const QStringList settings =
        folders.home != nullptr ? QStringList{QString::fromUtf8(folders.home) + u"="_s + home, data}
                                : QStringList{data + u"="_s + dataFolder};
    const Outcome outcome = shop::RunHarvest(arguments, config, settings);
    EXPECT_EQ(outcome.exit, 0) << outcome.err.toStdString();
    EXPECT_EQ(Lines(outcome.err).mid(0, 2),
              (QStringList{u"katalog-harvest: made the desktop catalogue "_s + desktop,
                           u"katalog-harvest: catalogue "_s + desktop}));
    EXPECT_EQ(test_support::CountRecords(desktop), 2);
    if (folders.folderModes) {
        EXPECT_EQ(QFileInfo(QFileInfo(desktop).absolutePath()).permissions() &
                      (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                  QFile::Permissions());
    }
    // Nothing of its making is left beside it.
    EXPECT_EQ(
        QDir(QFileInfo(desktop).absolutePath()).entryList({u".*"_s}, QDir::Files | QDir::Hidden),
        QStringList());
    // The next day's run finds it and adds to it.
    const Outcome next = shop::RunHarvest(arguments, config, settings);
    EXPECT_EQ(next.exit, 0) << next.err.toStdString();
    EXPECT_FALSE(next.err.contains(u"made the desktop"_s)) << next.err.toStdString();
    EXPECT_EQ(test_support::CountRecords(desktop), 4);
}

// --runs lists the log: a header, then each run with its start, end, address, records, outcome
// and message; a katalog-harvest killed mid-page (as a power loss ends it) shows as
// running while it lives and as interrupted with the records it stored once it is gone.
TEST_F(KatalogHarvest, ListsTheRunsAKilledOneInterruptedWithItsRecords) {
    const auto first = shop::MakeItems(0, 2);
    const auto second = shop::MakeItems(10, 4);
    const QString a = site.AddPage(QStringLiteral("1"), first);
    const QString b = site.AddPage(QStringLiteral("2"), second);
    const QString gone = site.Address(QStringLiteral("404"));
    ASSERT_EQ(Harvest({a, gone}).exit, 1);
    const std::string waitedFor = shop::Shop::PictureTarget(second[2]);
    server.RouteActions(waitedFor,
                        peer::Fault::StallThenReply(60000, peer::Reply("HTTP/1.1 200 OK", {}, "")));

    const auto runs = [&] {
        const Outcome listed =
            shop::RunHarvest({u"--catalogue"_s, catalogue.Path(), u"--runs"_s}, catalogue.Dir());
        EXPECT_EQ(listed.exit, 0) << listed.err.toStdString();
        EXPECT_TRUE(listed.err.isEmpty()) << listed.err.toStdString();
        QList<QStringList> rows;
        for (const QString& line : shop::ProgramText(listed.out).split(u'\n', Qt::SkipEmptyParts)) {
            rows.append(line.split(u'\t'));
        }
        return rows;
    };
    {
        shop::HarvestProcess killed(Arguments({b}), catalogue.Dir());
        ASSERT_TRUE(shop::WaitForRequest(server, waitedFor));
        for (int i = 0; i < 2000 && catalogue.Count() < 4; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(catalogue.Count(), 4);
        const QList<QStringList> live = runs();
        ASSERT_EQ(live.size(), 4);
        EXPECT_EQ(live[3][6], u"running"_s);
        EXPECT_EQ(live[3][5], u"2"_s);
        killed.Kill();
    }
    const QList<QStringList> rows = runs();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0], (QStringList{u"run"_s, u"program"_s, u"started"_s, u"ended"_s, u"address"_s,
                                    u"records"_s, u"outcome"_s, u"message"_s}));
    const QStringList addresses{a, gone, b};
    const QStringList records{u"2"_s, u"0"_s, u"2"_s};
    const QStringList outcomes{u"completed"_s, u"failed"_s, u"interrupted"_s};
    for (int i = 1; i < 4; ++i) {
        const QStringList& row = rows[i];
        ASSERT_EQ(row.size(), 8) << row.join(u'|').toStdString();
        EXPECT_EQ(row[0], QString::number(i));
        EXPECT_EQ(row[1], u"katalog-harvest"_s);
        EXPECT_EQ(row[4], addresses[i - 1]);
        EXPECT_EQ(row[5], records[i - 1]);
        EXPECT_EQ(row[6], outcomes[i - 1]);
        EXPECT_EQ(row[3].isEmpty(), i == 3) << row[3].toStdString();
    }
    EXPECT_EQ(rows[1][7], QString());
    EXPECT_EQ(rows[2][7], u"HTTP/1.1 404 Not Found"_s);
    EXPECT_TRUE(rows[3][7].startsWith(u"its program ended before the run did"_s))
        << rows[3][7].toStdString();
    // The next harvest writes the interruption into the log itself.
    ASSERT_EQ(Harvest({a}).exit, 0);
    EXPECT_EQ(catalogue.Rows(u"SELECT records, outcome FROM harvest_run WHERE run_id = 3"_s),
              (std::vector<std::vector<QVariant>>{{qint64(2), u"interrupted"_s}}));
}

// Tables of the log's names made by another tool: a warning, once, even when quiet; the harvest
// stores as before.
TEST_F(KatalogHarvest, WarnsOfAForeignRunLogTable) {
    TempCatalogue foreign(u"CREATE TABLE katalog (id INTEGER PRIMARY KEY, CODE TEXT, foto BLOB, "
                          u"ext TEXT, name_tovara TEXT, cost REAL); CREATE TABLE harvest_run "
                          u"(started TEXT, host TEXT);"_s);
    const auto items = shop::MakeItems(0, 2);
    const QString a = site.AddPage(QStringLiteral("1"), items);
    const Outcome outcome = shop::RunHarvest(
        {u"--catalogue"_s, foreign.Path(), u"--site-base"_s, site.SiteBase(), u"-q"_s, a},
        foreign.Dir());
    EXPECT_EQ(outcome.exit, 0) << outcome.err.toStdString();
    EXPECT_EQ(outcome.err,
              u"katalog-harvest: warning: the table harvest_run is not the run log's (it lacks "
              u"the column(s) run_id, program, listing_address, ended, records, outcome, "
              u"message): runs are not logged\n"_s);
    EXPECT_EQ(shop::StoredRecords(foreign), Records({items}));
}

// Without --catalogue: ./katalog.mdb when there is one, else the desktop catalogue in
// $XDG_DATA_HOME/harvester ($HOME/.local/share when the variable is unset, empty or relative;
// on Windows LOCALAPPDATA and the profile's AppData/Local), which the program names.
struct LookupCase {
    const char* label;
    bool here;              // a katalog.mdb in the working folder
    const char* dataHome;   // XDG_DATA_HOME: nullptr unset, else its value ("@" the test's folder)
    const char* desktopDir; // where the desktop catalogue lies, below the test's folder; nullptr:
                            // the home's data folder
};

void PrintTo(const LookupCase& c, std::ostream* out) {
    *out << c.label;
}

class CatalogueLookup : public KatalogHarvest, public testing::WithParamInterface<LookupCase> {};

TEST_P(CatalogueLookup, TakesTheCurrentFoldersElseTheDesktopCatalogue) {
    const LookupCase& c = GetParam();
    const test_support::UserFolders& folders = test_support::TheUserFolders();
    if (c.desktopDir == nullptr && folders.home == nullptr) {
        GTEST_SKIP() << "the data folder falls back to the account's profile folder, which no "
                        "variable points elsewhere: the case would write the user's own";
    }
    const QString address = site.AddPage(QStringLiteral("1"), shop::MakeItems(0, 2));
    QTemporaryDir work;
    const QString folder = work.filePath(u"work"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString desktop =
        work.filePath(c.desktopDir != nullptr
                          ? QString::fromUtf8(c.desktopDir)
                          : u"home/"_s + QString::fromUtf8(folders.dataBelowHome)) +
        u"/harvester"_s;
    ASSERT_TRUE(QDir().mkpath(desktop));
    const QString desktopFile = desktop + u"/katalog.mdb"_s;
    ASSERT_TRUE(QFile::copy(catalogue.Path(), desktopFile));
    const QString hereFile = folder + u"/katalog.mdb"_s;
    if (c.here) {
        ASSERT_TRUE(QFile::copy(catalogue.Path(), hereFile));
    }
    const QString data = QString::fromUtf8(folders.data);
    QStringList settings;
    if (folders.home != nullptr) {
        settings.append(QString::fromUtf8(folders.home) + u"="_s + work.filePath(u"home"_s));
    }
    if (c.dataHome == nullptr) {
        settings.append(data);
    } else {
        settings.append(data + u"="_s + QString::fromUtf8(c.dataHome).replace(u"@"_s, work.path()));
    }

    const Outcome outcome =
        shop::RunHarvest({u"--site-base"_s, site.SiteBase(), address}, folder, settings);
    EXPECT_EQ(outcome.exit, 0) << outcome.err.toStdString();
    EXPECT_EQ(test_support::CountRecords(c.here ? hereFile : desktopFile), 2);
    EXPECT_EQ(test_support::CountRecords(c.here ? desktopFile : catalogue.Path()), 0);
    const QStringList lines = Lines(outcome.err);
    ASSERT_FALSE(lines.isEmpty());
    if (c.here) {
        EXPECT_TRUE(lines[0].startsWith(u"1: 2 records"_s)) << outcome.err.toStdString();
    } else {
        const QString prefix = u"katalog-harvest: catalogue "_s;
        EXPECT_TRUE(lines[0].startsWith(prefix)) << outcome.err.toStdString();
        EXPECT_EQ(QDir::cleanPath(lines[0].mid(prefix.size())), QDir::cleanPath(desktopFile));
    }
}

INSTANTIATE_TEST_SUITE_P(Places, CatalogueLookup,
                         testing::Values(LookupCase{"CurrentFolder", true, "@/data", "data"},
                                         LookupCase{"DataHome", false, "@/data", "data"},
                                         LookupCase{"DataHomeUnset", false, nullptr, nullptr},
                                         LookupCase{"DataHomeEmpty", false, "", nullptr},
                                         LookupCase{"DataHomeRelative", false, "data", nullptr}),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace

// A site or intermediary that mishandles the picture requests sent ahead: every record still
// holds its own picture, as one request at a time stores it.
struct MishandlingSite {
    const char* name;
    peer::ScriptedPeer::Mishandling mishandling;
};
void PrintTo(const MishandlingSite& c, std::ostream* os) {
    *os << c.name;
}
class MishandledRequests : public KatalogHarvest,
                           public testing::WithParamInterface<MishandlingSite> {};

TEST_P(MishandledRequests, LeaveEveryRecordItsOwnPicture) {
    const auto items = shop::MakeItems(0, 30);
    const QString page = site.AddPage(QStringLiteral("1"), items);
    server.SetMishandling(GetParam().mishandling);
    const Outcome outcome = Harvest({page});
    EXPECT_EQ(outcome.exit, 0) << outcome.err.toStdString();
    EXPECT_EQ(shop::StoredRecords(catalogue), Records({items}));
}

INSTANTIATE_TEST_SUITE_P(
    Sites, MishandledRequests,
    testing::Values(MishandlingSite{"DropsRequestsSentAhead", {.dropsRequestsSentAhead = true}},
                    MishandlingSite{"AnswersOnceUnasked",
                                    {.unaskedAfter = 6,
                                     .unasked = peer::Reply("HTTP/1.1 200 OK", {}, "unasked")}},
                    MishandlingSite{"RotatesItsCookie", {.rotatesCookie = true}}),
    [](const auto& info) { return std::string(info.param.name); });
