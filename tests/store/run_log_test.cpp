// The run log beside katalog: each run and which run stored each record, exact when two
// programs harvest into one catalogue; never a change to what the run itself does.

#include "child_body.h"
#include "odd_storage.h"
#include "store/clear.h"
#include "store/run_log.h"
#include "store/sqlite.h"
#include "store_fixture.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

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

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class RunEnd : public testing::TestWithParam<EndCase> {};

TEST_P(RunEnd, RecordsTheRunItsRecordsAndHowItEnded) {
    const EndCase& c = GetParam();
    Components db;
    store::Table& t = db.ADOTable1;
    t.SetActive(true);
    Harvest(t, {"100001"}); // before the run: no run of its own
    {
        store::RunLog log(t, Q("katalog-harvest"), kAddress);
        ASSERT_GT(log.RunId(), 0);
        Harvest(t, {"200001", "200002"});
        // Refused by the engine: not stored, not counted, not logged.
        db.catalogue.Exec(Q("CREATE TRIGGER refuse BEFORE INSERT ON katalog WHEN NEW.CODE = "
                            "'299999' BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
        WriteRecord(t, "299999");
        EXPECT_THROW(t.Post(), store::DatabaseError);
        t.Cancel();
        Harvest(t, {"200003"});
        log.Finish(c.outcome, c.message ? Q(c.message) : QString());
        log.Finish(store::RunOutcome::Completed); // a second end changes nothing
        Harvest(t, {"300001"});                   // after the end: no run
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
    EXPECT_LE(run[3].toString(), run[4].toString());
    EXPECT_EQ(run[5], QVariant(qint64(3)));
    EXPECT_EQ(run[6], QVariant(Q(c.outcomeText)));
    EXPECT_EQ(run[7], c.message ? QVariant(Q(c.message)) : QVariant());
    const qint64 id = run[0].toLongLong();
    EXPECT_EQ(RunOfEachCode(db.catalogue),
              (std::map<QString, qint64>{{Q("200001"), id}, {Q("200002"), id}, {Q("200003"), id}}));
    EXPECT_EQ(db.catalogue.Count(), 5);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, RunEnd,
    testing::Values(EndCase{"Completed", store::RunOutcome::Completed, nullptr, "completed"},
                    EndCase{"Failed", store::RunOutcome::Failed,
                            "Socket Error # 10061\r\nConnection refused.", "failed"},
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
    bool runLogged;
    const char* warning; // what RunLogWarnings says, nullptr: nothing
};

void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

class HostileLog : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileLog, NeverChangesWhatTheRunStores) {
    const HostileCase& c = GetParam();
    Components db(kBeforeTheLog + Q(c.schema));
    store::Table& t = db.ADOTable1;
    t.SetActive(true);
    EXPECT_EQ(store::RunLogWarnings(t), c.warning ? QStringList{Q(c.warning)} : QStringList());
    store::RunLog log(t, Q("harvester"), kAddress);
    EXPECT_EQ(log.RunId() > 0, c.runLogged);
    Harvest(t, {"100001", "100002"});
    EXPECT_EQ(t.State(), store::TableState::Browsing);
    log.Finish(store::RunOutcome::Completed);
    const auto rows = db.catalogue.Rows(Q("SELECT CODE, ext FROM katalog ORDER BY id"));
    EXPECT_EQ(rows, (std::vector<std::vector<QVariant>>{{Q("100001"), Q("gif")},
                                                        {Q("100002"), Q("gif")}}));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, HostileLog,
    testing::Values(
        HostileCase{"RunTableOfAnotherShape", "CREATE TABLE harvest_run (x INTEGER);", false,
                    "the table harvest_run is not the run log's (it lacks the column(s) run_id, "
                    "program, listing_address, started, ended, records, outcome, message): runs "
                    "are not logged"},
        HostileCase{"RunIsAView", "CREATE VIEW harvest_run AS SELECT 1 AS run_id;", false,
                    "harvest_run is a view, not the run log's table: runs are not logged"},
        HostileCase{"RecordTableRefusesRows",
                    "CREATE TABLE harvest_run (run_id INTEGER PRIMARY KEY AUTOINCREMENT, program "
                    "TEXT NOT NULL, listing_address TEXT NOT NULL, started TEXT NOT NULL, ended "
                    "TEXT, records INTEGER NOT NULL DEFAULT 0, outcome TEXT, message TEXT);"
                    "CREATE TABLE harvest_record (record_id INTEGER PRIMARY KEY, run_id INTEGER "
                    "NOT NULL CHECK (run_id < 0));",
                    true, nullptr},
        HostileCase{"RecordTableOfAnotherShape",
                    "CREATE TABLE harvest_record (record_id TEXT, other TEXT NOT NULL);", true,
                    "the table harvest_record is not the run log's (it lacks the column(s) "
                    "run_id): which run stored each record is not logged"}),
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

// One run of `kEach` records from code `base` on, through a connection of its own: its run id.
constexpr int kEach = 150;

qint64 HarvestOwnRun(const QString& path, int base, const QString& program) {
    store::Connection connection(path);
    store::Table table(connection);
    table.SetActive(true);
    store::RunLog log(table, program, kAddress);
    for (int i = 0; i < kEach; ++i) {
        const std::string code = std::to_string(base + i);
        Harvest(table, {code.c_str()});
    }
    log.Finish(store::RunOutcome::Completed);
    return log.RunId();
}

// The second process: CATALOGUE.
const test_support::ChildBodyName
    kSecondHarvest("run_log.second_harvest", [](const std::vector<std::string>& arguments) {
        return HarvestOwnRun(QString::fromStdString(arguments.at(0)), 200000,
                             Q("katalog-harvest")) > 0
                   ? 0
                   : 2;
    });

// Two processes post at the same time, each through its own connection and run; every record
// must name the run of the process that stored it.
TEST(RunLog, TwoProcessesHarvestingAtOnceEachLogExactlyTheirOwnRecords) {
    test_support::TempCatalogue catalogue;
    test_support::ChildRun child(kSecondHarvest, {catalogue.Path().toStdString()});
    const qint64 parentRun = HarvestOwnRun(catalogue.Path(), 100000, Q("harvester"));
    ASSERT_EQ(child.Wait(), 0);

    const auto runs = catalogue.Rows(Q("SELECT run_id, program, records FROM harvest_run"));
    ASSERT_EQ(runs.size(), 2u);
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

// Whoever deletes a record, its log row goes with it: a rowid used again later by a program
// that keeps no log must not read as harvested by the run of the record long gone.
struct DeleteCase {
    const char* name;
    std::function<void(Components&)> remove; // deletes the record of code 100002
};

void PrintTo(const DeleteCase& c, std::ostream* os) {
    *os << c.name;
}

class LogOfDeletedRecord : public testing::TestWithParam<DeleteCase> {};

TEST_P(LogOfDeletedRecord, GoesWithTheRecord) {
    const DeleteCase& c = GetParam();
    // Without AUTOINCREMENT: the engine hands a freed rowid out again.
    Components db(Q("CREATE TABLE katalog (CODE TEXT, foto BLOB, ext TEXT, name_tovara TEXT, "
                    "cost REAL);"));
    store::Table& t = db.ADOTable1;
    t.SetActive(true);
    store::RunLog log(t, Q("harvester"), kAddress);
    Harvest(t, {"100001", "100002"});
    log.Finish(store::RunOutcome::Completed);
    c.remove(db);
    db.catalogue.Exec(Q("INSERT INTO katalog (CODE) VALUES ('900001');"));
    const auto logged = db.catalogue.Rows(
        Q("SELECT k.CODE FROM harvest_record r LEFT JOIN katalog k ON k.rowid = r.record_id "
          "ORDER BY r.record_id"));
    const bool cleared = std::string(c.name) == "ClearCommand";
    EXPECT_EQ(logged, cleared ? std::vector<std::vector<QVariant>>{}
                              : std::vector<std::vector<QVariant>>{{Q("100001")}});
}

INSTANTIATE_TEST_SUITE_P(
    Deleters, LogOfDeletedRecord,
    testing::Values(
        DeleteCase{"ClearCommand",
                   [](Components& db) { store::ClearCatalogue(db.ADOQuery1, db.ADOTable1); }},
        DeleteCase{"GridDelete",
                   [](Components& db) {
                       db.ADOTable1.MoveTo(1);
                       db.ADOTable1.Delete();
                   }},
        DeleteCase{"AnotherProgram",
                   [](Components& db) {
                       db.catalogue.Exec(Q("DELETE FROM katalog WHERE CODE = '100002';"));
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// Log rows of records deleted before the log kept them together are pruned when a run starts.
TEST(RunLog, RowsOfRecordsDeletedEarlierArePrunedWhenARunStarts) {
    Components db; // the log's tables as make-katalog writes them, without the trigger yet
    db.catalogue.Exec(Q("INSERT INTO katalog (id, CODE) VALUES (1, '100001');"
                        "INSERT INTO harvest_run (run_id, program, listing_address, started) "
                        "VALUES (1, 'harvester', 'x', '2026-01-01T00:00:00.000Z');"
                        "INSERT INTO harvest_record VALUES (1, 1), (2, 1), (3, 1);"));
    db.ADOTable1.SetActive(true);
    store::RunLog log(db.ADOTable1, Q("harvester"), kAddress);
    EXPECT_EQ(db.catalogue.Rows(Q("SELECT record_id FROM harvest_record")),
              (std::vector<std::vector<QVariant>>{{qint64(1)}}));
}

// A child process that starts a run, stores `records` records, says so by a file beside the
// catalogue, and waits for its end: a kill from the test (SIGKILL, TerminateProcess), as a power
// loss or the OOM killer ends a program.
const test_support::ChildBodyName
    kRunUntilKilled("run_log.run_until_killed", [](const std::vector<std::string>& arguments) {
        {
            store::Connection connection(QString::fromStdString(arguments.at(0)));
            store::Table table(connection);
            table.SetActive(true);
            store::RunLog log(table, Q("katalog-harvest"), kAddress);
            for (int i = 0; i < std::stoi(arguments.at(1)); ++i) {
                const std::string code = std::to_string(500000 + i);
                Harvest(table, {code.c_str()});
            }
            QFile(QString::fromStdString(arguments.at(2))).open(QIODevice::WriteOnly);
            // Bounded, so that a child whose test went away does not stay behind for good.
            std::this_thread::sleep_for(std::chrono::minutes(5));
        }
        return 0;
    });

class RunningChild {
public:
    RunningChild(const QString& path, int records)
        : ready_(QFileInfo(path).absolutePath() + Q("/child-ready")),
          child_(kRunUntilKilled,
                 {path.toStdString(), std::to_string(records), ready_.toStdString()}) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!QFileInfo::exists(ready_) && !child_.Ended() &&
               std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(QFileInfo::exists(ready_)) << "the child did not store its records";
    }

    void Kill() { child_.Kill(); }

private:
    QString ready_;
    test_support::ChildRun child_;
};

QStringList Outcomes(const std::vector<store::LoggedRun>& runs) {
    QStringList outcomes;
    for (const store::LoggedRun& run : runs) {
        outcomes.append(run.outcome + u' ' + QString::number(run.records));
    }
    return outcomes;
}

// A run whose program still runs is listed as running, whichever program looks; once that
// program is killed, the run is interrupted with the records it stored, listed so and written so
// when the next run starts.
TEST(RunLog, AKilledRunIsInterruptedWithItsRecordsAndALiveOneRunning) {
    Components db;
    store::Table& t = db.ADOTable1;
    t.SetActive(true);
    RunningChild child(db.catalogue.Path(), 3);
    EXPECT_EQ(Outcomes(store::ListRuns(t)), QStringList{Q("running 3")});
    {
        // A run starting beside it leaves it running.
        store::RunLog beside(t, Q("harvester"), kAddress);
        Harvest(t, {"100001"});
        beside.Finish(store::RunOutcome::Completed);
    }
    EXPECT_EQ(db.catalogue.Rows(Q("SELECT outcome FROM harvest_run WHERE run_id = 1")),
              (std::vector<std::vector<QVariant>>{{QVariant()}}));
    child.Kill();
    EXPECT_EQ(Outcomes(store::ListRuns(t)), (QStringList{Q("interrupted 3"), Q("completed 1")}));
    const auto runs =
        db.catalogue.Rows(Q("SELECT ended, records, outcome, message FROM harvest_run ORDER BY "
                            "run_id"));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0][0], QVariant());
    EXPECT_EQ(runs[0][1], QVariant(qint64(3)));
    EXPECT_EQ(runs[0][2], QVariant(Q("interrupted")));
    EXPECT_TRUE(runs[0][3].toString().startsWith(Q("its program ended before the run did")))
        << runs[0][3].toString().toStdString();
}

// A run of a program that ran before the machine started again (a power loss), or whose
// process id another process has taken since, is interrupted when the next run starts; one
// logged without an owner (by an older program) cannot be told and stays as it was.
TEST(RunLog, ARunFromBeforeThisBootIsInterruptedWhenTheNextStarts) {
    Components db;
    QFile bootFile(Q("/proc/sys/kernel/random/boot_id"));
    if (!bootFile.open(QIODevice::ReadOnly)) {
        GTEST_SKIP() << "this system tells no boot id";
    }
    const QString boot = QString::fromLatin1(bootFile.readAll().trimmed());
    db.catalogue.Exec(
        Q("INSERT INTO katalog (id, CODE) VALUES (1, '1'), (2, '2'), (3, '3');"
          "INSERT INTO harvest_run (run_id, program, listing_address, started, owner) VALUES "
          "(1, 'katalog-harvest', 'a', '2026-01-01T00:00:00.000Z', 'another-boot 4242 17'),"
          "(2, 'katalog-harvest', 'b', '2026-01-01T00:00:00.000Z', '%1 1 999999999999'),"
          "(3, 'harvester', 'c', '2026-01-01T00:00:00.000Z', NULL);"
          "INSERT INTO harvest_record VALUES (1, 1), (2, 1), (3, 2);")
            .arg(boot));
    db.ADOTable1.SetActive(true);
    store::RunLog log(db.ADOTable1, Q("harvester"), kAddress);
    EXPECT_EQ(db.catalogue.Rows(Q("SELECT records, outcome FROM harvest_run WHERE run_id < 4 "
                                  "ORDER BY run_id")),
              (std::vector<std::vector<QVariant>>{{qint64(2), Q("interrupted")},
                                                  {qint64(1), Q("interrupted")},
                                                  {qint64(0), QVariant()}}));
    EXPECT_EQ(
        Outcomes(store::ListRuns(db.ADOTable1)),
        (QStringList{Q("interrupted 2"), Q("interrupted 1"), Q("unknown 0"), Q("running 0")}));
}

} // namespace
