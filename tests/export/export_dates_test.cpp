// When records were harvested, from the run log beside katalog, and where the export finds its
// catalogue without --catalogue.

#include "export_run.h"
#include "user_folders.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace export_test;
using test_support::TempCatalogue;

// The log's tables as store/run_log.h gives them, for catalogues made without them.
const QString kRunLogSchema = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS harvest_run (run_id INTEGER PRIMARY KEY AUTOINCREMENT, program "
    "TEXT NOT NULL, listing_address TEXT NOT NULL, started TEXT NOT NULL, ended TEXT, records "
    "INTEGER NOT NULL DEFAULT 0, outcome TEXT, message TEXT); "
    "CREATE TABLE IF NOT EXISTS harvest_record (record_id INTEGER PRIMARY KEY, run_id INTEGER NOT "
    "NULL REFERENCES harvest_run(run_id));");

// The three starts go into the log as text and come back in the expected rows character for
// character, so the tests also pin that the export neither reformats nor converts them. Run 3
// starts half an hour before midnight UTC, which lets a case name the same moment with a date one
// day later.
const char* const kRun1 = "2026-12-01T08:00:00.000Z";
const char* const kRun2 = "2026-12-10T08:00:00.000Z";
const char* const kRun3 = "2026-12-20T23:30:00.000Z";

// Three runs and the records they stored; record 6 was stored before the catalogue kept a log,
// record 7's run is gone from it.
class Dated : public Export {
protected:
    // The log tables must exist before the runs are inserted, and the records before the rows that
    // tie them to runs, since those rows name record ids.
    void SetUp() override {
        catalogue.Exec(kRunLogSchema);
        // Run 2 has neither an end nor an outcome, yet record 3 is expected to carry its date: the
        // start alone decides. The three-argument arg() fills every place of a marker, so '%1'
        // serves as both start and end of run 1.
        catalogue.Exec(
            QStringLiteral(
                "INSERT INTO harvest_run (run_id, program, listing_address, started, ended, "
                "records, "
                "outcome) VALUES "
                "(1, 'harvester', 'http://site/cat/index.php?cPath=1', '%1', '%1', 2, "
                "'completed'), "
                "(2, 'katalog-harvest', 'http://site/cat/index.php?cPath=1', '%2', NULL, 1, NULL), "
                "(3, 'katalog-harvest', 'http://site/cat/index.php?cPath=1', '%3', '%3', 2, "
                "'completed')")
                .arg(QString::fromUtf8(kRun1), QString::fromUtf8(kRun2), QString::fromUtf8(kRun3)));
        // No ids are given: the rows get 1 to 7 in this order, and both the log rows below and the
        // expected tables count on that. Code 100001 costs 100, 120, 120 and code 100002 costs 50,
        // 55, so one has a repeated price after its change and the other changes at its last
        // record.
        Insert(
            QStringLiteral("('100001', NULL, 'jpg', 'a', 100), ('100002', NULL, 'jpg', 'b', 50), "
                           "('100001', NULL, 'jpg', 'a', 120), ('100001', NULL, 'jpg', 'a', 120), "
                           "('100002', NULL, 'jpg', 'b', 55), ('100003', NULL, 'gif', 'c', 7), "
                           "('100004', NULL, 'gif', 'd', 8)"));
        // Record 6 is left out and record 7 names run 99, which harvest_run lacks; both must
        // export an empty date. The row (7, 99) goes in only while foreign keys are not enforced
        // on this connection.
        catalogue.Exec(QStringLiteral("INSERT INTO harvest_record (record_id, run_id) VALUES "
                                      "(1, 1), (2, 1), (3, 2), (4, 3), (5, 3), (7, 99)"));
    }
};

// Rows of a CSV export, the header first.
using Rows = std::vector<std::vector<QString>>;

// The label becomes part of the test's name, so it may hold only letters, digits and underscores,
// and must differ from the others of its suite. The arguments leave out the output file, which the
// test adds.
struct DatedCase {
    const char* label;
    QStringList arguments;
    Rows expected;
};

// Dated already brings the test base class, so the parameter comes through WithParamInterface;
// TestWithParam would bring in that base a second time.
class DatedExport : public Dated, public testing::WithParamInterface<DatedCase> {};

TEST_P(DatedExport, GivesEachRecordTheStartOfItsRun) {
    const DatedCase& c = GetParam();
    // The case's own arguments come first and the output last, so an option that takes a value
    // must have it within the case's list.
    const Result result =
        Run(c.arguments + QStringList{QStringLiteral("-o"), QStringLiteral("out.csv")});
    // Stops here on failure, because the file read below may then not exist; the error text tells
    // why.
    ASSERT_EQ(result.exit, 0) << result.err.toStdString();
    // Holds for the case that keeps no record too: with a usable log, an empty result is not worth
    // a note.
    EXPECT_EQ(result.err, QString());
    EXPECT_EQ(CsvRows(Path("out.csv")), c.expected);
}

// The header is compared as the first row, so the order of these names is part of what is tested.
const std::vector<QString> kRecordHeader{"id", "CODE", "name_tovara", "cost", "ext", "harvested"};
// For 100001 the costs 100, 120, 120 give first_cost 100, last_cost 120 and harvests 3. The change
// from 100 to 120 came with record 3, so price_changed is the start of run 2, while harvested is
// that of run 3, from record 4. Without a change, previous_cost, new_cost and price_changed are
// empty.
const std::vector<QString> kHistoryHeader{
    "CODE",     "name_tovara", "first_cost", "last_cost",       "harvests",     "previous_cost",
    "new_cost", "last_id",     "harvested",  "first_harvested", "price_changed"};

INSTANTIATE_TEST_SUITE_P(
    Cases, DatedExport,
    testing::Values(
        DatedCase{"records",
                  {},
                  {kRecordHeader,
                   {"1", "100001", "a", "100", "jpg", kRun1},
                   {"2", "100002", "b", "50", "jpg", kRun1},
                   {"3", "100001", "a", "120", "jpg", kRun2},
                   {"4", "100001", "a", "120", "jpg", kRun3},
                   {"5", "100002", "b", "55", "jpg", kRun3},
                   {"6", "100003", "c", "7", "gif", ""},
                   {"7", "100004", "d", "8", "gif", ""}}},
        DatedCase{"history",
                  {QStringLiteral("--history")},
                  {kHistoryHeader,
                   {"100001", "a", "100", "120", "3", "100", "120", "4", kRun3, kRun1, kRun2},
                   {"100002", "b", "50", "55", "2", "50", "55", "5", kRun3, kRun1, kRun3},
                   {"100003", "c", "7", "7", "1", "", "", "6", "", "", ""},
                   {"100004", "d", "8", "8", "1", "", "", "7", "", "", ""}}},
        DatedCase{"since_a_day",
                  {QStringLiteral("--since"), QStringLiteral("2026-12-10")},
                  {kRecordHeader,
                   {"3", "100001", "a", "120", "jpg", kRun2},
                   {"4", "100001", "a", "120", "jpg", kRun3},
                   {"5", "100002", "b", "55", "jpg", kRun3}}},
        // From a time on includes that time; an offset is taken away first.
        DatedCase{"since_the_start_of_a_run",
                  {QStringLiteral("--since=2026-12-20T23:30")},
                  {kRecordHeader,
                   {"4", "100001", "a", "120", "jpg", kRun3},
                   {"5", "100002", "b", "55", "jpg", kRun3}}},
        DatedCase{"since_with_an_offset",
                  {QStringLiteral("--since"), QStringLiteral("2026-12-21T02:30+03:00")},
                  {kRecordHeader,
                   {"4", "100001", "a", "120", "jpg", kRun3},
                   {"5", "100002", "b", "55", "jpg", kRun3}}},
        DatedCase{"since_a_millisecond_later",
                  {QStringLiteral("--since"), QStringLiteral("2026-12-20T23:30:00.001Z")},
                  {kRecordHeader}},
        DatedCase{
            "latest_since",
            {QStringLiteral("--latest"), QStringLiteral("--since"), QStringLiteral("2026-12-05")},
            {kRecordHeader,
             {"4", "100001", "a", "120", "jpg", kRun3},
             {"5", "100002", "b", "55", "jpg", kRun3}}},
        // What changed since then: the rows are made of the records since then, and a change
        // one of them brought shows with the price before it, though that record is older.
        DatedCase{
            "history_since",
            {QStringLiteral("--history"), QStringLiteral("--since"), QStringLiteral("2026-12-05")},
            {kHistoryHeader,
             {"100001", "a", "120", "120", "2", "100", "120", "4", kRun3, kRun2, kRun2},
             {"100002", "b", "55", "55", "1", "50", "55", "5", kRun3, kRun3, kRun3}}},
        // On the boundary: the run that changed 100001 starts at that very time; from a moment
        // later only the run that kept its price is left, and no change shows for it.
        DatedCase{
            "history_since_the_change",
            {QStringLiteral("--history"), QStringLiteral("--since"), QString::fromUtf8(kRun2)},
            {kHistoryHeader,
             {"100001", "a", "120", "120", "2", "100", "120", "4", kRun3, kRun2, kRun2},
             {"100002", "b", "55", "55", "1", "50", "55", "5", kRun3, kRun3, kRun3}}},
        DatedCase{"history_since_after_the_change",
                  {QStringLiteral("--history"), QStringLiteral("--since=2026-12-20T23:30")},
                  {kHistoryHeader,
                   {"100001", "a", "120", "120", "1", "", "", "4", kRun3, kRun3, ""},
                   {"100002", "b", "55", "55", "1", "50", "55", "5", kRun3, kRun3, kRun3}}}),
    [](const auto& info) { return std::string(info.param.label); });

// XLSX dates are the spreadsheet's date-times (numbers with a date-time format, UTC to the
// millisecond), so a spreadsheet sorts and computes with them; CSV keeps the ISO 8601 text.
TEST_F(Dated, XlsxWritesTheDatesAsSpreadsheetDates) {
    const Result result =
        Run({QStringLiteral("--history"), QStringLiteral("-o"), QStringLiteral("out.xlsx")});
    ASSERT_EQ(result.exit, 0) << result.err.toStdString();
    const QJsonArray rows = XlsxSheet(Path("out.xlsx"))[QStringLiteral("rows")].toArray();
    const QJsonArray header = rows[0].toArray();
    const QJsonArray first = rows[1].toArray();
    std::map<QString, QJsonObject> cells;
    for (int i = 0; i < header.size(); ++i) {
        cells[header[i].toObject()[QStringLiteral("value")].toString()] = first[i].toObject();
    }
    // As the log's times without their "Z": a spreadsheet date has no zone.
    const auto local = [](const char* utc) { return QString::fromUtf8(utc).chopped(1); };
    EXPECT_EQ(cells[QStringLiteral("harvested")][QStringLiteral("value")].toString(), local(kRun3));
    for (const char* column : {"harvested", "first_harvested", "price_changed"}) {
        EXPECT_EQ(cells[QString::fromUtf8(column)][QStringLiteral("type")].toString(),
                  QStringLiteral("datetime"))
            << column;
    }
    EXPECT_EQ(cells[QStringLiteral("first_harvested")][QStringLiteral("value")].toString(),
              local(kRun1));
    EXPECT_EQ(cells[QStringLiteral("price_changed")][QStringLiteral("value")].toString(),
              local(kRun2));
    // A code without a date leaves its cells empty.
    const QJsonArray last = rows[4].toArray();
    EXPECT_EQ(last[int(ColumnOf(kHistoryHeader, "harvested"))]
                  .toObject()[QStringLiteral("type")]
                  .toString(),
              QStringLiteral("NoneType"));
    // The same export as CSV keeps the text.
    const Result csv =
        Run({QStringLiteral("--history"), QStringLiteral("-o"), QStringLiteral("out.csv")});
    ASSERT_EQ(csv.exit, 0) << csv.err.toStdString();
    EXPECT_EQ(CsvRows(Path("out.csv"))[1][ColumnOf(kHistoryHeader, "harvested")],
              QString::fromUtf8(kRun3));
}

// Log tables that anyone may have written: without keys, rows named twice or three times, starts
// that are no times. Every record is exported once, with its latest run's start, and a start
// that is not a time as the log writes it gives no date.
TEST(OddLog, ListsEachRecordOnceAndOnlyTimesAsDates) {
    TempCatalogue catalogue(QStringLiteral(
        "CREATE TABLE katalog (id INTEGER PRIMARY KEY AUTOINCREMENT, CODE TEXT, foto BLOB, ext "
        "TEXT, name_tovara TEXT, cost REAL); CREATE TABLE harvest_run (run_id INTEGER, program "
        "TEXT, listing_address TEXT, started TEXT, ended TEXT, records INTEGER, outcome TEXT, "
        "message TEXT); CREATE TABLE harvest_record (record_id INTEGER, run_id INTEGER);"));
    catalogue.Exec(QStringLiteral(
        "INSERT INTO katalog (CODE, ext, name_tovara, cost) VALUES ('100001', 'jpg', 'a', 1), "
        "('100002', 'jpg', 'b', 2), ('100003', 'jpg', 'c', 3), ('100004', 'jpg', 'd', 4);"
        "INSERT INTO harvest_run (run_id, started) VALUES (1, '2026-12-01T08:00:00.000Z'), (1, "
        "'2026-12-01T08:00:00.000Z'), (2, 'yesterday'), (3, 12345), (4, "
        "'2026-12-24T15:46:22Z'), (5, '2026-12-24T15:46:22.123Z; DROP TABLE katalog');"
        "INSERT INTO harvest_record VALUES (1, 1), (1, 1), (1, 1), (2, 2), (2, 4), (3, 3), (4, "
        "5);"));
    const Result result = RunExport(
        {QStringLiteral("--no-bom"), QStringLiteral("-o"), QStringLiteral("-")}, catalogue.Dir());
    ASSERT_EQ(result.exit, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, QByteArray("id;CODE;name_tovara;cost;ext;harvested\r\n"
                                     "1;100001;a;1;jpg;2026-12-01T08:00:00.000Z\r\n"
                                     "2;100002;b;2;jpg;2026-12-24T15:46:22Z\r\n"
                                     "3;100003;c;3;jpg;\r\n"
                                     "4;100004;d;4;jpg;\r\n"));
}

// Catalogues that know no dates: made before the log existed, or with tables of that name
// that are not the log. Every date is empty, and --since keeps nothing, saying why.
struct NoLogCase {
    const char* label;
    // Creates katalog as well, since it is the whole schema the catalogue is made from.
    const char* schema;
};

// Needs no shared fixture: the test builds its own catalogue from the case's schema.
class WithoutLog : public testing::TestWithParam<NoLogCase> {};

TEST_P(WithoutLog, ExportsEveryRecordWithoutDates) {
    TempCatalogue catalogue(QString::fromUtf8(GetParam().schema));
    catalogue.Exec(QStringLiteral("INSERT INTO katalog (CODE, foto, ext, name_tovara, cost) VALUES "
                                  "('100001', NULL, 'jpg', 'a', 1)"));
    // Writing to standard output without a byte order mark lets the result be compared byte for
    // byte.
    const Result all = RunExport(
        {QStringLiteral("--no-bom"), QStringLiteral("-o"), QStringLiteral("-")}, catalogue.Dir());
    ASSERT_EQ(all.exit, 0) << all.err.toStdString();
    // The harvested column stays even when no date is known, so the row ends with a semicolon and
    // an empty value.
    EXPECT_EQ(all.out, QByteArray("id;CODE;name_tovara;cost;ext;harvested\r\n"
                                  "1;100001;a;1;jpg;\r\n"));
    // The day lies far back, yet the record is dropped: a record without a date does not count as
    // being from any day on. That is no failure, so the exit status is 0 and the header is still
    // written.
    const Result since =
        RunExport({QStringLiteral("--since"), QStringLiteral("2000-01-01"),
                   QStringLiteral("--no-bom"), QStringLiteral("-o"), QStringLiteral("-")},
                  catalogue.Dir());
    ASSERT_EQ(since.exit, 0) << since.err.toStdString();
    EXPECT_EQ(since.out, QByteArray("id;CODE;name_tovara;cost;ext;harvested\r\n"));
    // The note goes to standard error, which keeps the CSV on standard output free of it.
    EXPECT_EQ(since.err, QStringLiteral("katalog-export: note: the catalogue keeps no harvest "
                                        "dates, so no record is from --since on\n"));
}

// The second schema has both table names, but its harvest_run has begun in place of started: the
// names alone do not make a log, and a wrong shape must not make the export fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, WithoutLog,
    testing::Values(
        NoLogCase{"made_before_the_log",
                  "CREATE TABLE katalog (id INTEGER PRIMARY KEY AUTOINCREMENT, CODE TEXT, foto "
                  "BLOB, ext TEXT, name_tovara TEXT, cost REAL);"},
        NoLogCase{"tables_of_another_shape",
                  "CREATE TABLE katalog (id INTEGER PRIMARY KEY AUTOINCREMENT, CODE TEXT, foto "
                  "BLOB, ext TEXT, name_tovara TEXT, cost REAL); CREATE TABLE harvest_run (run_id "
                  "INTEGER PRIMARY KEY, begun TEXT); CREATE TABLE harvest_record (record_id "
                  "INTEGER PRIMARY KEY, run_id INTEGER);"}),
    [](const auto& info) { return std::string(info.param.label); });

// Where the export looks without --catalogue: ./katalog.mdb, else the desktop catalogue in
// $XDG_DATA_HOME/harvester, with ~/.local/share when the variable is unset, empty or relative (on
// Windows LOCALAPPDATA, and the profile's AppData/Local).
struct LookupCase {
    const char* label;
    bool here;       // ./katalog.mdb exists
    const char* xdg; // nullptr: unset; "ABS": the absolute data folder; else as given
    bool inXdg;      // the data folder holds harvester/katalog.mdb
    bool inHome;     // ~/.local/share/harvester/katalog.mdb exists
    QStringList arguments;
    // 0 when a catalogue was read, 3 when there was none to read.
    int exit;
    const char* code; // the code of the record exported, naming the catalogue read
    const char* said; // standard error, with HOME and DATA for the folders
};

class Lookup : public testing::TestWithParam<LookupCase> {};

TEST_P(Lookup, FindsTheCatalogueAndSaysWhichWhenNotTheCurrentFoldersOwn) {
    const LookupCase& c = GetParam();
    const test_support::UserFolders& folders = test_support::TheUserFolders();
    if (folders.home == nullptr && (c.xdg == nullptr || qstrcmp(c.xdg, "ABS") != 0)) {
        GTEST_SKIP() << "the data folder falls back to the account's profile folder, which no "
                        "variable points elsewhere: the case would read the user's own";
    }
    QTemporaryDir root;
    const QString work = root.filePath(QStringLiteral("work")),
                  home = root.filePath(QStringLiteral("home")),
                  data = root.filePath(QStringLiteral("data")),
                  homeData = home + QLatin1Char('/') + QString::fromUtf8(folders.dataBelowHome);
    for (const QString& dir : {work, home, data}) {
        ASSERT_TRUE(QDir().mkpath(dir));
    }
    // Each place holds a catalogue whose one record names the place.
    const auto place = [](const QString& path, const char* code) {
        TempCatalogue made;
        made.Exec(QStringLiteral("INSERT INTO katalog (CODE) VALUES ('%1')")
                      .arg(QString::fromUtf8(code)));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(QFile::copy(made.Path(), path)) << path.toStdString();
    };
    if (c.here) {
        place(work + QStringLiteral("/katalog.mdb"), "here");
    }
    if (c.inXdg) {
        place(data + QStringLiteral("/harvester/katalog.mdb"), "xdg");
    }
    if (c.inHome) {
        place(homeData + QStringLiteral("/harvester/katalog.mdb"), "home");
    }
    place(work + QStringLiteral("/given.mdb"), "given");
    // A relative XDG_DATA_HOME would find this one, which the rules ignore.
    place(work + QStringLiteral("/relative/harvester/katalog.mdb"), "relative");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString dataVariable = QString::fromUtf8(folders.data);
    if (folders.home != nullptr) {
        environment.insert(QString::fromUtf8(folders.home), home);
    }
    environment.remove(dataVariable);
    if (c.xdg) {
        environment.insert(dataVariable, QString::fromUtf8(c.xdg) == QStringLiteral("ABS")
                                             ? data
                                             : QString::fromUtf8(c.xdg));
    }
    const Result result =
        RunExport(c.arguments + QStringList{QStringLiteral("--no-bom"), QStringLiteral("-o"),
                                            QStringLiteral("-")},
                  work, environment);
    EXPECT_EQ(result.exit, c.exit) << result.err.toStdString();
    QString said = QString::fromUtf8(c.said);
    said.replace(QStringLiteral("HOME/.local/share"), homeData)
        .replace(QStringLiteral("DATA"), data);
    EXPECT_EQ(result.err, said);
    if (c.code) {
        EXPECT_TRUE(result.out.contains(QByteArray(QByteArray(";") + c.code + ";")))
            << result.out.toStdString();
    }
}

// In the first case all three places hold a catalogue and the current folder's wins without a
// message. In "nowhere" the home folder does hold one, but an absolute XDG_DATA_HOME replaces that
// place, so it is not tried and the exit status is 3. In "given_but_missing" both desktop places
// hold one: a --catalogue that does not exist is an error and does not fall back to them.
INSTANTIATE_TEST_SUITE_P(
    Cases, Lookup,
    testing::Values(
        LookupCase{"the_current_folders", true, "ABS", true, true, {}, 0, "here", ""},
        LookupCase{"given", true, "ABS", true, true, {"--catalogue", "given.mdb"}, 0, "given", ""},
        LookupCase{"xdg_data_home",
                   false,
                   "ABS",
                   true,
                   true,
                   {},
                   0,
                   "xdg",
                   "katalog-export: reading the desktop catalogue DATA/harvester/katalog.mdb\n"},
        LookupCase{"xdg_unset",
                   false,
                   nullptr,
                   false,
                   true,
                   {},
                   0,
                   "home",
                   "katalog-export: reading the desktop catalogue "
                   "HOME/.local/share/harvester/katalog.mdb\n"},
        LookupCase{"xdg_empty",
                   false,
                   "",
                   false,
                   true,
                   {},
                   0,
                   "home",
                   "katalog-export: reading the desktop catalogue "
                   "HOME/.local/share/harvester/katalog.mdb\n"},
        LookupCase{"xdg_relative",
                   false,
                   "relative",
                   false,
                   true,
                   {},
                   0,
                   "home",
                   "katalog-export: reading the desktop catalogue "
                   "HOME/.local/share/harvester/katalog.mdb\n"},
        LookupCase{"nowhere",
                   false,
                   "ABS",
                   false,
                   true,
                   {},
                   3,
                   nullptr,
                   "katalog-export: no catalogue: no katalog.mdb in the current folder, nor the "
                   "desktop catalogue DATA/harvester/katalog.mdb (--catalogue names another)\n"},
        LookupCase{"given_but_missing",
                   false,
                   "ABS",
                   true,
                   true,
                   {"--catalogue", "none.mdb"},
                   3,
                   nullptr,
                   "katalog-export: no catalogue none.mdb: no such file\n"}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
