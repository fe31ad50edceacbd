// The run log beside katalog: each run and which run stored each record, exact when two
// programs harvest into one catalogue; never a change to what the run itself does.

#include "odd_storage.h"
#include "store/run_log.h"
#include "store/sqlite.h"
#include "store_fixture.h"

#include <QDateTime>
#include <QRegularExpression>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

using namespace store_test;

namespace {

// In LIKE the underscore stands for one arbitrary character, which does no harm with the names
// used here. Sorting by name puts harvest_record before harvest_run, the order the comparison with
// the expected list relies on.
const char* const kLogTables = "SELECT name FROM sqlite_schema WHERE name LIKE 'harvest_%' ORDER "
                               "BY name";
const QString kAddress = Q("http://localhost:8080/cat/index.php?cPath=418209_463431");

// The catalogue's layout from before the log existed.
const QString kBeforeTheLog = Q("CREATE TABLE katalog (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                "CODE TEXT, foto BLOB, ext TEXT, name_tovara TEXT, cost REAL);");

// Takes no log: a RunLog is tied to the table when it is constructed, so the same call stores with
// or without a run depending on what is attached at that moment. The table must be active, and
// each code is posted by itself.
void Harvest(store::Table& table, const std::vector<const char*>& codes) {
    for (const char* code : codes) {
        WriteRecord(table, code, QByteArray("GIF89a"), "gif");
        table.Post();
    }
}

// Every harvest_record row as code -> run_id, through katalog's id.
std::map<QString, qint64> RunOfEachCode(const test_support::TempCatalogue& catalogue) {
    // Keyed by code, so two logged records with the same code would collapse into one entry; the
    // tests give every record its own code and can then compare the map's size. The join also
    // drops log rows whose record is gone from katalog, and it needs a column id.
    std::map<QString, qint64> runs;
    for (const auto& row : catalogue.Rows(Q("SELECT k.CODE, r.run_id FROM harvest_record r JOIN "
                                             "katalog k ON k.id = r.record_id"))) {
        runs[row[0].toString()] = row[1].toLongLong();
    }
    return runs;
}

bool IsUtcIsoTime(const QVariant& value) {
    // The pattern fixes the shape and the parse checks the calendar: 2024-02-31T10:00:00.000Z
    // matches the pattern but is no valid date. The fixed width also makes comparing two such
    // strings as text the same as comparing the times.
    static const QRegularExpression form(Q(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)"));
    return form.match(value.toString()).hasMatch() &&
           QDateTime::fromString(value.toString(), Qt::ISODateWithMs).isValid();
}

// One way for a run to end, with what its row in harvest_run must then hold.
struct EndCase {
    const char* name;
    store::RunOutcome outcome;
    const char* message; // nullptr: none given
    const char* outcomeText;
};

class RunEnd : public testing::TestWithParam<EndCase> {};

// Surrounds the run with records that do not belong to it: one before the log exists, one refused
// by the engine, one after Finish. Only the three stored between construction and Finish may be
// counted and logged.
TEST_P(RunEnd, RecordsTheRunItsRecordsAndHowItEnded) {
    const EndCase& c = GetParam();
    Components db;
    store::Table& t = db.ADOTable1;
    t.SetActive(true);
    Harvest(t, {"100001"}); // before the run: no run of its own
    {
        store::RunLog log(t, Q("katalog-harvest"), kAddress);
        // An id above zero means that the run has its row; the rest of the test compares against
        // that row, so it stops here otherwise.
        ASSERT_GT(log.RunId(), 0);
        Harvest(t, {"200001", "200002"});
        // Refused by the engine: not stored, not counted, not logged.
        db.catalogue.Exec(Q("CREATE TRIGGER refuse BEFORE INSERT ON katalog WHEN NEW.CODE = "
                            "'299999' BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
        // The trigger fires for this code alone, so the other inserts of the test pass untouched.
        WriteRecord(t, "299999");
        EXPECT_THROW(t.Post(), store::DatabaseError);
        // A refused Post leaves the record in the table still being inserted; it has to be dropped
        // before the next one is written.
        t.Cancel();
        Harvest(t, {"200003"});
        // Without a message a null QString is passed, which must arrive as NULL in the column and
        // not as an empty text.
        log.Finish(c.outcome, c.message ? Q(c.message) : QString());
        // In the Failed and Stopped cases this would show up as a changed outcome, and in the
        // Failed case also as a lost message.
        log.Finish(store::RunOutcome::Completed); // a second end changes nothing
        // The log object is still alive here, so it is Finish, not the destructor, that must have
        // ended the logging.
        Harvest(t, {"300001"}); // after the end: no run
    }
    const auto runs = db.catalogue.Rows(
        Q("SELECT run_id, program, listing_address, started, ended, records, outcome, message "
          "FROM harvest_run"));
    ASSERT_EQ(runs.size(), 1u);
    const auto& run = runs[0];
    EXPECT_EQ(run[1], QVariant(Q("katalog-harvest")));
    EXPECT_EQ(run[2], QVariant(kAddress));
    EXPECT_TRUE(IsUtcIsoTime(run[3])) << run[3].toString().toStdString();
    EXPECT_TRUE(IsUtcIsoTime(run[4])) << run[4].toString().toStdString();
    // Text comparison is enough, since both values have just passed the fixed-width check. Equal
    // times are allowed, as a run may take less than a millisecond.
    EXPECT_LE(run[3].toString(), run[4].toString());
    // 200001, 200002 and 200003; the refused 299999 is not in the count.
    EXPECT_EQ(run[5], QVariant(qint64(3)));
    EXPECT_EQ(run[6], QVariant(Q(c.outcomeText)));
    EXPECT_EQ(run[7], c.message ? QVariant(Q(c.message)) : QVariant());
    const qint64 id = run[0].toLongLong();
    EXPECT_EQ(RunOfEachCode(db.catalogue),
              (std::map<QString, qint64>{{Q("200001"), id}, {Q("200002"), id}, {Q("200003"), id}}));
    // 100001, the three of the run and 300001 are stored whether or not a run was attached.
    EXPECT_EQ(db.catalogue.Count(), 5);
}

// The failed case carries a message with a line break, which must come back from the column
// unchanged. The last argument turns the case's name into the test's name, so names may hold only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, RunEnd,
    testing::Values(EndCase{"Completed", store::RunOutcome::Completed, nullptr, "completed"},
                    EndCase{"Failed", store::RunOutcome::Failed, "Socket Error # 10061\r\nConnection refused.", "failed"},
                    EndCase{"Stopped", store::RunOutcome::Stopped, nullptr, "stopped"}),
    [](const auto& info) { return std::string(info.param.name); });

// Destroying the log without Finish detaches it from the table but does not close the run, so a
// run that broke off can be told from one that ended.
TEST(RunLog, ARunNeverFinishedKeepsItsEndEmpty) {
    Components db;
    db.ADOTable1.SetActive(true);
    {
        store::RunLog log(db.ADOTable1, Q("harvester"), kAddress);
        Harvest(db.ADOTable1, {"100001"});
    }
    Harvest(db.ADOTable1, {"100002"});
    const auto runs = db.catalogue.Rows(Q("SELECT ended, records, outcome FROM harvest_run"));
    ASSERT_EQ(runs.size(), 1u);
    // The count stays at its initial 0 although one record is logged: for an unfinished run the
    // rows of harvest_record are the figure to use, not the column records.
    EXPECT_EQ(runs[0], (std::vector<QVariant>{QVariant(), QVariant(qint64(0)), QVariant()}));
    // Only 100001 is logged; 100002 was posted after the log was destroyed.
    EXPECT_EQ(RunOfEachCode(db.catalogue).size(), 1u);
}

TEST(RunLog, ACatalogueFromBeforeTheLogGetsItsTablesWhenFirstNeeded) {
    Components db(kBeforeTheLog);
    // Merely setting up the catalogue must not add the tables.
    EXPECT_TRUE(db.catalogue.Rows(Q(kLogTables)).empty());
    db.catalogue.Exec(Q("INSERT INTO katalog (CODE) VALUES ('100001');"));
    const auto before = db.catalogue.KatalogRows();
    store::Table& t = db.ADOTable1;
    t.SetActive(true);
    store::RunLog log(t, Q("harvester"), kAddress);
    // Both tables exist as soon as the log is constructed, before the run has stored a record.
    EXPECT_EQ(db.catalogue.Rows(Q(kLogTables)),
              (std::vector<std::vector<QVariant>>{{Q("harvest_record")}, {Q("harvest_run")}}));
    Harvest(t, {"200001"});
    log.Finish(store::RunOutcome::Completed);
    EXPECT_EQ(RunOfEachCode(db.catalogue), (std::map<QString, qint64>{{Q("200001"), log.RunId()}}));
    // katalog itself keeps its layout and rows; the table open before goes on as before.
    const auto after = db.catalogue.KatalogRows();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], before[0]);
    // The row inserted by plain SQL before the table was opened, and the one harvested.
    EXPECT_EQ(t.RecordCount(), 2);
    // id, CODE, foto, ext, name_tovara and cost: making the log tables adds no column to katalog.
    EXPECT_EQ(t.FieldCount(), 6);
    // A second run finds the tables made.
    store::RunLog second(t, Q("harvester"), kAddress);
    // The first log is finished but still alive, so the same table can take a new run without the
    // old object being destroyed.
    EXPECT_EQ(second.RunId(), log.RunId() + 1);
}

// Log tables that another tool made in another shape, or that refuse rows: the run stores its
// records exactly as without a log.
struct HostileCase {
    const char* name;
    const char* schema;
    // Whether the run itself can still get its row, and with it an id above zero, when only the
    // table of records is unusable.
    bool runLogged;
};

class HostileLog : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileLog, NeverChangesWhatTheRunStores) {
    const HostileCase& c = GetParam();
    // The hostile tables are created after katalog in one script, so they are in place before the
    // log looks for its own.
    Components db(kBeforeTheLog + Q(c.schema));
    store::Table& t = db.ADOTable1;
    t.SetActive(true);
    // Must not throw, whatever shape it finds.
    store::RunLog log(t, Q("harvester"), kAddress);
    EXPECT_EQ(log.RunId() > 0, c.runLogged);
    Harvest(t, {"100001", "100002"});
    // Back in Browsing means that each Post went through; a failure while logging must not surface
    // as a failed Post.
    EXPECT_EQ(t.State(), store::TableState::Browsing);
    log.Finish(store::RunOutcome::Completed);
    const auto rows = db.catalogue.Rows(Q("SELECT CODE, ext FROM katalog ORDER BY id"));
    EXPECT_EQ(rows, (std::vector<std::vector<QVariant>>{{Q("100001"), Q("gif")},
                                                        {Q("100002"), Q("gif")}}));
}

// The first two cases stop the run's own row: a table without the needed columns, and a view,
// which takes no inserts. In the other two the run gets its row and only the records fail: the
// CHECK refuses every positive run id, and the last table has no column run_id.
INSTANTIATE_TEST_SUITE_P(
    Shapes, HostileLog,
    testing::Values(
        HostileCase{"RunTableOfAnotherShape", "CREATE TABLE harvest_run (x INTEGER);", false},
        HostileCase{"RunIsAView", "CREATE VIEW harvest_run AS SELECT 1 AS run_id;", false},
        HostileCase{"RecordTableRefusesRows",
                    "CREATE TABLE harvest_run (run_id INTEGER PRIMARY KEY AUTOINCREMENT, program "
                    "TEXT NOT NULL, listing_address TEXT NOT NULL, started TEXT NOT NULL, ended "
                    "TEXT, records INTEGER NOT NULL DEFAULT 0, outcome TEXT, message TEXT);"
                    "CREATE TABLE harvest_record (record_id INTEGER PRIMARY KEY, run_id INTEGER "
                    "NOT NULL CHECK (run_id < 0));",
                    true},
        HostileCase{"RecordTableOfAnotherShape",
                    "CREATE TABLE harvest_record (record_id TEXT, other TEXT NOT NULL);", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunLog, AReadOnlyCatalogueLogsNothingAndStaysAsItWas) {
    Components db(kBeforeTheLog);
    db.catalogue.Exec(Q("INSERT INTO katalog (CODE) VALUES ('100001');"));
    if (!db.catalogue.MakeReadOnly()) {
        GTEST_SKIP() << "this file system cannot make the file unwritable";
    }
    // Taken after the file is made unwritable and before the table is opened, so the comparison at
    // the end covers opening, logging and closing.
    const QByteArray before = test_support::FileBytes(db.catalogue.Path());
    store::Table& t = db.ADOTable1;
    t.SetActive(true);
    {
        store::RunLog log(t, Q("harvester"), kAddress);
        EXPECT_EQ(log.RunId(), 0);
        // The run goes as before: its first Append is refused as for any read-only catalogue.
        EXPECT_EQ(CaughtOf<store::DatabaseError>([&] { t.Append(); }),
                  (Caught{"ADOTable1: Cannot modify a read-only dataset", -1}));
        // Finish on a run that got no id has nothing to complete and must pass quietly.
        log.Finish(store::RunOutcome::Failed, Q("ADOTable1: Cannot modify a read-only dataset"));
    }
    t.SetActive(false);
    // Closed before the bytes are compared, so that anything written on closing would be noticed
    // too.
    db.ADOConnection1.Close();
    EXPECT_EQ(test_support::FileBytes(db.catalogue.Path()), before);
}

TEST(RunLog, TwoConnectionsPostingInTurnEachLogTheirOwnRecords) {
    Components db;
    store::Connection otherConnection(db.catalogue.Path());
    store::Table other(otherConnection);
    db.ADOTable1.SetActive(true);
    other.SetActive(true);
    store::RunLog mine(db.ADOTable1, Q("harvester"), kAddress);
    store::RunLog theirs(other, Q("katalog-harvest"), kAddress);
    ASSERT_NE(mine.RunId(), theirs.RunId());
    std::map<QString, qint64> expected;
    for (int i = 0; i < 20; ++i) {
        // The other table takes i = 0, 3, ..., 18, which is 7 of the 20 records, and the first
        // table the remaining 13. The uneven pattern gives the two runs different counts, so
        // swapped runs could not pass.
        const bool first = i % 3 != 0;
        const std::string code = std::to_string((first ? 100000 : 200000) + i);
        Harvest(first ? db.ADOTable1 : other, {code.c_str()});
        expected[QString::fromStdString(code)] = first ? mine.RunId() : theirs.RunId();
    }
    mine.Finish(store::RunOutcome::Completed);
    theirs.Finish(store::RunOutcome::Completed);
    EXPECT_EQ(RunOfEachCode(db.catalogue), expected);
    // Ordered by run id: the run constructed first has the lower one and comes first with 13.
    EXPECT_EQ(db.catalogue.Rows(Q("SELECT records FROM harvest_run ORDER BY run_id")),
              (std::vector<std::vector<QVariant>>{{qint64(13)}, {qint64(7)}}));
}

// Two processes post at the same time, each through its own connection and run; every record
// must name the run of the process that stored it.
TEST(RunLog, TwoProcessesHarvestingAtOnceEachLogExactlyTheirOwnRecords) {
    test_support::TempCatalogue catalogue;
    constexpr int kEach = 150;
    // Opens its own connection when called, which is after the fork: an SQLite connection must not
    // be carried from one process into another.
    const auto harvest = [&](int base, const char* program) {
        store::Connection connection(catalogue.Path());
        store::Table table(connection);
        table.SetActive(true);
        store::RunLog log(table, QString::fromUtf8(program), kAddress);
        for (int i = 0; i < kEach; ++i) {
            const std::string code = std::to_string(base + i);
            Harvest(table, {code.c_str()});
        }
        log.Finish(store::RunOutcome::Completed);
        return log.RunId();
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child reports through its exit status: 0 for a logged run, 2 for a run without an
        // id, 1 for an exception. Leaving through _exit keeps it from running the rest of the test
        // and from destroying objects that the parent still uses.
        int status = 1;
        try {
            status = harvest(200000, "katalog-harvest") > 0 ? 0 : 2;
        } catch (...) {
        }
        ::_exit(status);
    }
    const qint64 parentRun = harvest(100000, "harvester");
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WEXITSTATUS means something only for a child that ended normally, so this is checked first.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    const auto runs = catalogue.Rows(Q("SELECT run_id, program, records FROM harvest_run"));
    ASSERT_EQ(runs.size(), 2u);
    // Which process gets the lower run id depends on timing, so runs are told apart by program
    // name.
    std::map<QString, qint64> runOfProgram;
    for (const auto& run : runs) {
        EXPECT_EQ(run[2], QVariant(qint64(kEach)));
        runOfProgram[run[1].toString()] = run[0].toLongLong();
    }
    EXPECT_EQ(runOfProgram[Q("harvester")], parentRun);
    const auto logged = RunOfEachCode(catalogue);
    ASSERT_EQ(logged.size(), size_t(2 * kEach));
    ASSERT_EQ(catalogue.Count(), 2 * kEach);
    for (const auto& [code, run] : logged) {
        // The parent's codes run from 100000 to 100149 and the child's from 200000 to 200149, so
        // the first digit tells who stored the record.
        EXPECT_EQ(run, runOfProgram[code.startsWith(u'1') ? Q("harvester") : Q("katalog-harvest")])
            << code.toStdString();
    }
}

// Without an INTEGER PRIMARY KEY the engine may give a freed rowid out again: 100001 gets rowid 1,
// is deleted, and 100002 gets rowid 1 as well. The log entry for that rowid must then name the
// second run.
TEST(RunLog, ARowidUsedAgainTakesTheLaterRun) {
    Components db(Q("CREATE TABLE katalog (CODE TEXT, foto BLOB, ext TEXT, name_tovara TEXT, "
                    "cost REAL);"));
    store::Table& t = db.ADOTable1;
    t.SetActive(true);
    store::RunLog first(t, Q("harvester"), kAddress);
    Harvest(t, {"100001"});
    first.Finish(store::RunOutcome::Completed);
    t.Delete();
    store::RunLog second(t, Q("harvester"), kAddress);
    Harvest(t, {"100002"});
    second.Finish(store::RunOutcome::Completed);
    // This katalog has no column id, so the join goes through the rowid, which RunOfEachCode
    // cannot do.
    EXPECT_EQ(db.catalogue.Rows(Q("SELECT k.CODE, r.run_id FROM harvest_record r JOIN katalog k "
                                  "ON k.rowid = r.record_id")),
              (std::vector<std::vector<QVariant>>{{Q("100002"), second.RunId()}}));
}

} // namespace
