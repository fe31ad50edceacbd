// katalog-harvest on catalogues whose schema works against it: every file ends within its bound
// with a clear message and nothing stored, and a stop interrupts a post that would never end.

#include "harvest_process.h"
#include "shop.h"
#include "temp_catalogue.h"

#include <QString>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

const QString kKatalog = u"CREATE TABLE katalog (id INTEGER PRIMARY KEY AUTOINCREMENT, CODE "
                         "TEXT, foto BLOB, ext TEXT, name_tovara TEXT, cost REAL"_s;
const QString kEndless =
    u"(WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) SELECT x FROM r)"_s;

struct CraftedCase {
    const char* name;
    QString schema;
    int exit;
    const char* message; // a part of standard error; "%1" is the catalogue's path
};

void PrintTo(const CraftedCase& c, std::ostream* out) {
    *out << c.name;
}

class Crafted : public testing::TestWithParam<CraftedCase> {
protected:
    peer::ScriptedPeer server;
    shop::Shop site{server};
};

TEST_P(Crafted, EndsWithAClearMessageAndStoresNothing) {
    const CraftedCase& c = GetParam();
    test_support::TempCatalogue catalogue(c.schema);
    const QString address = site.AddPage(u"1"_s, shop::MakeItems(0, 2));
    const shop::Outcome outcome = shop::RunHarvest(
        {u"--catalogue"_s, catalogue.Path(), u"--site-base"_s, site.SiteBase(), address},
        catalogue.Dir());
    EXPECT_EQ(outcome.exit, c.exit) << outcome.err.toStdString();
    QString message = QString::fromUtf8(c.message);
    if (message.contains(u"%1"_s)) {
        message = message.arg(catalogue.Path());
    }
    EXPECT_TRUE(outcome.err.contains(message)) << outcome.err.toStdString();
    // Nothing went into a katalog table (a view is refused before anything reads it, and
    // counting its endless rows here would not end).
    if (c.exit != 3 && !c.schema.contains(u"CREATE VIEW katalog"_s)) {
        EXPECT_EQ(catalogue.Rows(u"SELECT count(*) FROM katalog"_s).at(0).at(0).toLongLong(), 0);
    }
}

const char* const kBoundPassed = "%1: a statement ran past the bound of its work and was stopped";

INSTANTIATE_TEST_SUITE_P(
    Files, Crafted,
    testing::Values(
        CraftedCase{"EndlessTrigger",
                    kKatalog +
                        u"); CREATE TRIGGER endless AFTER INSERT ON katalog BEGIN SELECT "
                        "count(*) FROM "_s +
                        kEndless + u"; END;"_s,
                    1, kBoundPassed},
        CraftedCase{"EndlessView",
                    u"CREATE VIEW katalog AS SELECT x AS id, printf('%06d', x) AS CODE, NULL AS "
                    "foto, 'jpg' AS ext, 'name' AS name_tovara, 1.5 AS cost FROM "_s +
                        kEndless + u";"_s,
                    4, "is a view, not a table"},
        CraftedCase{"HugeDefault", kKatalog + u", extra BLOB DEFAULT (zeroblob(100000000)));"_s, 1,
                    "string or blob too big"},
        CraftedCase{"PlantedExtension",
                    kKatalog + u"); CREATE TRIGGER planted AFTER INSERT ON katalog BEGIN SELECT "
                               "load_extension('/nonexistent/planted'); END;"_s,
                    1, "unsafe use of load_extension()"}),
    [](const auto& info) { return std::string(info.param.name); });

// The counts are of what the file holds: a trigger that ignores every other row leaves those
// out, one that changes a price makes it count as changed.
TEST(CraftedCounts, AreOfWhatTheFileHolds) {
    peer::ScriptedPeer server;
    shop::Shop site{server};
    test_support::TempCatalogue catalogue(
        kKatalog +
        u"); CREATE TRIGGER odd BEFORE INSERT ON katalog WHEN CAST(NEW.CODE AS "
        "INTEGER) % 2 = 1 BEGIN SELECT RAISE(IGNORE); END; CREATE TRIGGER doubled "
        "AFTER INSERT ON katalog WHEN NEW.CODE = '100002' AND NEW.name_tovara IS NOT NULL "
        "BEGIN UPDATE katalog SET "
        "cost = 99 WHERE id = NEW.id; END;"_s);
    catalogue.Exec(u"INSERT INTO katalog (CODE, cost) VALUES ('100002', 2.25);"_s);
    const QString address = site.AddPage(u"1"_s, shop::MakeItems(0, 4));
    const shop::Outcome outcome = shop::RunHarvest(
        {u"--catalogue"_s, catalogue.Path(), u"--site-base"_s, site.SiteBase(), address},
        catalogue.Dir());
    EXPECT_EQ(outcome.exit, 0) << outcome.err.toStdString();
    // 100000 new; 100002 known, its price made 99 by the trigger; 100001 and 100003 ignored.
    EXPECT_TRUE(outcome.err.startsWith(u"1: 2 records (1 new code, 1 price changed) in "_s))
        << outcome.err.toStdString();
    EXPECT_EQ(catalogue.Rows(u"SELECT records FROM harvest_run"_s),
              (std::vector<std::vector<QVariant>>{{qint64(2)}}));
    EXPECT_EQ(catalogue.Rows(u"SELECT count(*) FROM harvest_record"_s),
              (std::vector<std::vector<QVariant>>{{qint64(2)}}));
}

// A log that cannot be written says so once, and the records go in all the same.
TEST(CraftedLog, ALogThatCannotBeWrittenSaysSoOnceAndTheRecordsGoIn) {
    peer::ScriptedPeer server;
    shop::Shop site{server};
    test_support::TempCatalogue catalogue(
        kKatalog + u"); CREATE TABLE harvest_record (record_id INTEGER PRIMARY KEY, run_id "
                   "INTEGER); CREATE VIEW harvest_run AS SELECT 1 AS run_id, 'x' AS started;"_s);
    const QString a = site.AddPage(u"1"_s, shop::MakeItems(0, 2));
    const QString b = site.AddPage(u"2"_s, shop::MakeItems(10, 1));
    const shop::Outcome outcome = shop::RunHarvest(
        {u"--quiet"_s, u"--catalogue"_s, catalogue.Path(), u"--site-base"_s, site.SiteBase(), a, b},
        catalogue.Dir());
    EXPECT_EQ(outcome.exit, 0) << outcome.err.toStdString();
    // The warning of the foreign log table says why, once; the failed writes add nothing.
    EXPECT_EQ(outcome.err,
              u"katalog-harvest: warning: harvest_run is a view, not the run log's table: runs "
              "are not logged\n"_s);
    EXPECT_EQ(catalogue.Rows(u"SELECT count(*) FROM katalog"_s).at(0).at(0).toLongLong(), 3);
}

// The trigger's query would run for hours before the bound ends it: only the stop (SIGTERM, on
// Windows Ctrl+C) can.
TEST(CraftedStop, ASignalInterruptsAPostThatWouldNeverEnd) {
    peer::ScriptedPeer server;
    shop::Shop site{server};
    test_support::TempCatalogue catalogue(
        kKatalog + u"); CREATE TRIGGER slow AFTER INSERT ON katalog BEGIN SELECT count(*) FROM "
                   "(WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) SELECT "
                   "length(hex(randomblob(1000000))) FROM r); END;"_s);
    const auto items = shop::MakeItems(0, 2);
    const QString address = site.AddPage(u"1"_s, items);
    shop::HarvestProcess harvest(
        {u"--catalogue"_s, catalogue.Path(), u"--site-base"_s, site.SiteBase(), address},
        catalogue.Dir());
    ASSERT_TRUE(shop::WaitForRequest(server, shop::Shop::PictureTarget(items[0])));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the first post is under way
    const shop::StopKind end = shop::EndRequest();
    if (const std::string why = harvest.Stop(end); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const shop::Outcome outcome = harvest.Finish(30000);
    EXPECT_EQ(outcome.exit, end.status) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.contains(u"stopped by "_s + QString::fromUtf8(end.name) +
                                     u" after 0 records"_s))
        << outcome.err.toStdString();
    EXPECT_EQ(catalogue.Rows(u"SELECT count(*) FROM katalog"_s).at(0).at(0).toLongLong(), 0);
    EXPECT_EQ(catalogue.Rows(u"SELECT outcome FROM harvest_run"_s),
              (std::vector<std::vector<QVariant>>{{u"stopped"_s}}));
}

} // namespace
