/*
 * Keeps a log of harvest runs inside the catalogue: a row for each run, and a row tying a stored
 * record to its run. The RunLog constructor prepares the tables and adds the run in one write
 * transaction, then hooks into the table. From then on a post writes its log row inside its own
 * transaction, a committed post raises the count, and Finish unhooks and writes the outcome. A
 * null outcome marks an unfinished run, whose owner tells whether its program still lives. The
 * first failure while logging is kept as text for Failure(), so that the harvest can go on without
 * its log.
 */
#include "store/run_log.h"

#include "store/detail/run_log_schema.h"
#include "store/detail/run_owner.h"
#include "store/sqlite.h"
#include "store/table.h"

#include <QDateTime>
#include <QStringList>
#include <initializer_list>

using namespace Qt::StringLiterals;

namespace store {
namespace {

// Gives 1 unless both tables are there: with only harvest_run present the count is 1, and 1 < 2
// holds.
const char* const kTablesMissing =
    "SELECT count(*) < 2 FROM sqlite_schema WHERE type = 'table' AND name IN ('harvest_run', "
    "'harvest_record')";
const char* const kStartRun =
    "INSERT INTO harvest_run (program, listing_address, started, owner) VALUES (?1, ?2, ?3, ?4)";
const char* const kStartRunWithoutOwner =
    "INSERT INTO harvest_run (program, listing_address, started) VALUES (?1, ?2, ?3)";
const char* const kAddOwner = "ALTER TABLE harvest_run ADD COLUMN owner TEXT";
// A record's log row goes with the record, whoever deletes it (the clear command, the grid,
// another program): a rowid used again later must not inherit the run of a record long gone.
const char* const kRecordGoesWithItsRow =
    "CREATE TRIGGER IF NOT EXISTS katalog_unlog_deleted AFTER DELETE ON katalog BEGIN DELETE FROM "
    "harvest_record WHERE record_id = OLD.rowid; END";
const char* const kTriggerMissing =
    "SELECT count(*) = 0 FROM sqlite_schema WHERE type = 'trigger' AND name = "
    "'katalog_unlog_deleted'";
// Log rows of records deleted before the trigger existed.
const char* const kPruneOrphans =
    "DELETE FROM harvest_record WHERE record_id NOT IN (SELECT rowid FROM katalog)";
// katalog has rowids, under that name, for the trigger to name: not a view, not WITHOUT ROWID,
// no column of its own called rowid.
const char* const kKatalogHasRowids =
    "SELECT (SELECT count(*) FROM pragma_table_list WHERE schema = 'main' AND name = 'katalog' "
    "AND type = 'table' AND wr = 0) = 1 AND (SELECT count(*) FROM pragma_table_info('katalog') "
    "WHERE lower(name) = 'rowid') = 0";
// Runs without an owner are left out: nothing can show that their program died.
const char* const kUnfinishedRuns =
    "SELECT run_id, owner FROM harvest_run WHERE outcome IS NULL AND owner IS NOT NULL";
// The test for a null outcome is repeated here, so a run that already has its outcome keeps it.
// The column ended stays as it is, because the time the program died is not known.
const char* const kMarkInterrupted =
    "UPDATE harvest_run SET outcome = 'interrupted', records = (SELECT count(*) FROM "
    "harvest_record WHERE run_id = ?1), message = ?2 WHERE run_id = ?1 AND outcome IS NULL";
// For a file whose harvest_record is not the log's own: the number of records is left alone rather
// than counted from a foreign table.
const char* const kMarkInterruptedUncounted =
    "UPDATE harvest_run SET outcome = 'interrupted', message = ?2 WHERE run_id = ?1 AND outcome "
    "IS NULL";
const char* const kRecordsOfRun = "SELECT count(*) FROM harvest_record WHERE run_id = ?1";
const char* const kRecordOfRun =
    "INSERT OR REPLACE INTO harvest_record (record_id, run_id) VALUES (?1, ?2)";
const char* const kFinishRun = "UPDATE harvest_run SET ended = ?1, records = ?2, outcome = ?3, "
                               "message = ?4 WHERE run_id = ?5";

const char* const kInterruptedMessage =
    "its program ended before the run did (killed, or the machine stopped); found so at ";

// UTC, so that times written under different time zone settings compare directly.
QString Now() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

const char* OutcomeText(RunOutcome outcome) {
    switch (outcome) {
    case RunOutcome::Completed:
        return "completed";
    case RunOutcome::Failed:
        return "failed";
    case RunOutcome::Empty:
        return "empty";
    case RunOutcome::Stopped:
        break;
    }
    return "stopped";
}

// A question that cannot be prepared or gives no row counts as no, so callers change the file only
// on a clear yes.
bool Ask(sqlite3* db, const char* question) {
    sqlite::Statement statement = sqlite::Statement::TryPrepare(db, question);
    return statement && statement.TryStep() == sqlite::kRow && statement.Int64(0) != 0;
}

// How a table of the log's name stands in the file.
struct LogTable {
    enum class Kind { Missing, Ours, View, Foreign } kind = Kind::Missing;
    QStringList lacking; // the log's columns it lacks, when Foreign
    bool hasOwner = false;
};

// Judges a table by the columns it must have; extra ones do no harm. The table's name is matched
// without regard to case and column names are lowered first, as the engine itself ignores case in
// both. A harvest_record with only record_id comes back as Foreign, lacking run_id. If the columns
// cannot be read, all of them count as lacking and the table is Foreign too.
LogTable LookAt(sqlite3* db, const char* name, std::initializer_list<const char*> columns) {
    LogTable table;
    sqlite::Statement type = sqlite::Statement::TryPrepare(
        db, "SELECT type FROM sqlite_schema WHERE name = ?1 COLLATE NOCASE AND type IN ('table', "
            "'view')");
    if (!type || type.TryBindText(1, name) != sqlite::kOk || type.TryStep() != sqlite::kRow) {
        return table;
    }
    if (type.Text(0) == u"view") {
        table.kind = LogTable::Kind::View;
        return table;
    }
    QStringList present;
    sqlite::Statement info =
        sqlite::Statement::TryPrepare(db, "SELECT lower(name) FROM pragma_table_info(?1)");
    if (info && info.TryBindText(1, name) == sqlite::kOk) {
        while (info.TryStep() == sqlite::kRow) {
            present.append(info.Text(0));
        }
    }
    for (const char* column : columns) {
        if (!present.contains(QString::fromUtf8(column))) {
            table.lacking.append(QString::fromUtf8(column));
        }
    }
    table.hasOwner = present.contains(u"owner"_s);
    table.kind = table.lacking.isEmpty() ? LogTable::Kind::Ours : LogTable::Kind::Foreign;
    return table;
}

LogTable LookAtRuns(sqlite3* db) {
    return LookAt(db, "harvest_run",
                  {"run_id", "program", "listing_address", "started", "ended", "records", "outcome",
                   "message"});
}

LogTable LookAtRecords(sqlite3* db) {
    return LookAt(db, "harvest_record", {"record_id", "run_id"});
}

// Runs whose program died are ended as interrupted, with the records they stored that are
// still there. Inside the caller's write transaction; what fails is left as it was.
void MarkInterrupted(sqlite3* db, bool recordsOurs) {
    // The ids are gathered first and the inner block ends the select, so that harvest_run is not
    // updated while it is still being read.
    std::vector<qint64> dead;
    {
        sqlite::Statement unfinished = sqlite::Statement::TryPrepare(db, kUnfinishedRuns);
        while (unfinished && unfinished.TryStep() == sqlite::kRow) {
            if (detail::StateOfRunOwner(unfinished.Text(1)) == detail::OwnerState::Dead) {
                dead.push_back(unfinished.Int64(0));
            }
        }
    }
    if (dead.empty()) {
        return;
    }
    sqlite::Statement mark = sqlite::Statement::TryPrepare(
        db, recordsOurs ? kMarkInterrupted : kMarkInterruptedUncounted);
    const QString message = QString::fromUtf8(kInterruptedMessage) + Now();
    for (const qint64 run : dead) {
        if (mark && mark.TryBind(1, run) == sqlite::kOk &&
            mark.TryBind(2, message) == sqlite::kOk) {
            mark.TryStepToEnd();
        }
        // Bound and stepped anew for the next run, which the engine allows only after a reset.
        mark.Reset();
    }
}

// Made once the record table is the log's own and katalog has rowids; the orphans of deletes
// made before go then.
void KeepRecordsWithTheirRows(sqlite3* db) {
    // The trigger comes first and the orphans go only once it stands. When the trigger is already
    // there nothing is done, so the search through all log rows is not repeated at each start.
    if (Ask(db, kTriggerMissing) && Ask(db, kKatalogHasRowids) &&
        sqlite::TryExec(db, kRecordGoesWithItsRow) == sqlite::kOk) {
        sqlite::TryExec(db, kPruneOrphans);
    }
}

bool TablesMissing(sqlite3* db) {
    sqlite::Statement missing = sqlite::Statement::TryPrepare(db, kTablesMissing);
    // A failed look counts as missing: running the schema once too often changes nothing, as it
    // creates only what is not there.
    return !missing || missing.TryStep() != sqlite::kRow || missing.Int64(0) != 0;
}

// Makes the tables when missing and adds the run, in one write transaction; the run's id, or
// 0 when the catalogue cannot take the log, with the engine's message in failure.
qint64 StartRun(sqlite3* db, const QString& program, const QString& listingAddress,
                QString& failure) {
    // The message is read while the return value is made, before the transaction's destructor runs
    // and can make further calls on the same connection.
    const auto failed = [db, &failure] {
        failure = sqlite::Message(db);
        return qint64(0);
    };
    // Immediate takes the write lock at the start, so no other program can write between looking
    // at the tables and adding the run.
    sqlite::Transaction transaction(db, sqlite::TransactionKind::Immediate);
    if (transaction.TryBegin() != sqlite::kOk) {
        return failed();
    }
    // Looked at inside the transaction: another program may have made them meanwhile.
    if (TablesMissing(db) &&
        sqlite::TryExec(db, detail::RunLogSchema().toUtf8().constData()) != sqlite::kOk) {
        return failed();
    }
    const LogTable runs = LookAtRuns(db);
    const bool recordsOurs = LookAtRecords(db).kind == LogTable::Kind::Ours;
    bool owned = false;
    // With a view or a foreign table under this name the insert below is still tried, and the
    // engine's own error then becomes the failure text.
    if (runs.kind == LogTable::Kind::Ours) {
        // A log from before runs had owners gets the column.
        owned = runs.hasOwner || sqlite::TryExec(db, kAddOwner) == sqlite::kOk;
        // If the owner column could not be added, the select for unfinished runs does not prepare
        // and no run is marked. In a column just added the old runs hold null and are passed over
        // as well.
        MarkInterrupted(db, recordsOurs);
    }
    if (recordsOurs) {
        KeepRecordsWithTheirRows(db);
    }
    // An empty owner is stored as null, which keeps this run from ever being marked as
    // interrupted.
    const QString owner = detail::ThisRunOwner();
    sqlite::Statement start =
        sqlite::Statement::TryPrepare(db, owned ? kStartRun : kStartRunWithoutOwner);
    const QString started = Now();
    if (!start || start.TryBind(1, program) != sqlite::kOk ||
        start.TryBind(2, listingAddress) != sqlite::kOk ||
        start.TryBind(3, started) != sqlite::kOk ||
        (owned &&
         (owner.isEmpty() ? start.TryBindNull(4) : start.TryBind(4, owner)) != sqlite::kOk) ||
        start.TryStepToEnd() != sqlite::kDone) {
        return failed();
    }
    // The id is handed out only if the commit succeeds; otherwise the caller gets 0, which stands
    // for no run.
    const qint64 runId = sqlite::LastInsertRowid(db);
    return transaction.TryCommit() == sqlite::kOk ? runId : failed();
}

} // namespace

struct RunLog::Impl {
    Table& table;
    qint64 runId = 0;
    // Counts committed posts, even those whose log row could not be written, so it can be higher
    // than the number of rows in harvest_record for this run.
    qint64 records = 0;
    bool finished = false;
    // 0 while not attached.
    int listener = 0;
    QString failure; // the first write of the log that failed
    sqlite::Statement recordOfRun;

    explicit Impl(Table& table) : table(table) {}

    // Both callbacks hold this, so Detach must run before the Impl is destroyed.
    void Attach() {
        table.SetPostHook([this](sqlite3* db, qint64 rowid) { Record(db, rowid); });
        // Counted once committed: a post whose commit fails stored nothing.
        listener = table.AddListener([this](const TableChange& change) {
            if (change.kind == TableChange::Kind::RowStored) {
                ++records;
            }
        });
    }

    // Can be called repeatedly: Finish and the destructor both do, and the second call finds
    // listener at 0.
    void Detach() {
        if (listener != 0) {
            table.SetPostHook({});
            table.RemoveListener(listener);
            listener = 0;
        }
    }

    // Inside the post's transaction. A failure here leaves the record without its run.
    void Record(sqlite3* db, qint64 rowid) {
        // The connection may have been closed and opened again since the run started.
        if (!recordOfRun || recordOfRun.Handle() != db) {
            recordOfRun = sqlite::Statement::TryPrepare(db, kRecordOfRun);
            if (!recordOfRun) {
                Failed(db);
                return;
            }
        }
        if (recordOfRun.TryBind(1, rowid) != sqlite::kOk ||
            recordOfRun.TryBind(2, runId) != sqlite::kOk ||
            recordOfRun.TryStepToEnd() != sqlite::kDone) {
            Failed(db);
        }
        // Needed after a failure as well, or the next record could not bind its values.
        recordOfRun.Reset();
    }

    void Failed(sqlite3* db) {
        // Later failures often follow from the first, so the first text is kept.
        if (failure.isEmpty()) {
            failure = sqlite::Message(db);
        }
    }
};

RunLog::RunLog(Table& table, const QString& program, const QString& listingAddress)
    : impl_(std::make_unique<Impl>(table)) {
    sqlite3* db = table.Handle();
    // A closed or read-only table leaves runId at 0 with no failure text: there is no log, and
    // Finish will write nothing.
    if (!db || !table.CanModify()) {
        return;
    }
    impl_->runId = StartRun(db, program, listingAddress, impl_->failure);
    if (impl_->runId == 0) {
        return;
    }
    impl_->recordOfRun = sqlite::Statement::TryPrepare(db, kRecordOfRun);
    impl_->Attach();
}

// Without a Finish before it, the run keeps its null outcome. It is then listed as running while
// this process lives, and as interrupted afterwards, provided its owner was stored.
RunLog::~RunLog() {
    impl_->Detach();
}

void RunLog::Finish(RunOutcome outcome, const QString& message) {
    // Done before the checks, so that the hooks go even when there is nothing to write.
    impl_->Detach();
    sqlite3* db = impl_->table.Handle();
    if (impl_->runId == 0 || impl_->finished || !db) {
        return;
    }
    // Set before the write, so a failed write is not tried again by a second call; the run then
    // stays unfinished in the file.
    impl_->finished = true;
    sqlite::Statement finish = sqlite::Statement::TryPrepare(db, kFinishRun);
    const QString ended = Now();
    if (!finish || finish.TryBind(1, ended) != sqlite::kOk ||
        finish.TryBind(2, qint64(impl_->records)) != sqlite::kOk ||
        finish.TryBindText(3, OutcomeText(outcome)) != sqlite::kOk ||
        (message.isEmpty() ? finish.TryBindNull(4) : finish.TryBind(4, message)) != sqlite::kOk ||
        finish.TryBind(5, impl_->runId) != sqlite::kOk || finish.TryStepToEnd() != sqlite::kDone) {
        impl_->Failed(db);
    }
}

const QString& RunLog::Failure() const {
    return impl_->failure;
}

qint64 RunLog::RunId() const {
    return impl_->runId;
}

std::vector<LoggedRun> ListRuns(Table& table) {
    std::vector<LoggedRun> list;
    sqlite3* db = table.Handle();
    if (!db) {
        return list;
    }
    const LogTable runs = LookAtRuns(db);
    if (runs.kind != LogTable::Kind::Ours) {
        return list;
    }
    const bool recordsOurs = LookAtRecords(db).kind == LogTable::Kind::Ours;
    // Dead runs are marked in the file first, in a transaction whose block closes before the
    // reading one begins, since the engine does not nest them. If the write lock is not to be had,
    // the list still shows such runs as interrupted through the switch below.
    if (table.CanModify() && runs.hasOwner) {
        sqlite::Transaction transaction(db, sqlite::TransactionKind::Immediate);
        if (transaction.TryBegin() == sqlite::kOk) {
            MarkInterrupted(db, recordsOurs);
            transaction.TryCommit();
        }
    }
    // One read transaction covers the list and the counts, so records stored meanwhile by another
    // program do not make them disagree.
    sqlite::Transaction reading(db, sqlite::TransactionKind::Read);
    reading.TryBegin();
    // Where the owner column is lacking, NULL takes its place, so the column numbers used below
    // hold for both forms.
    sqlite::Statement select = sqlite::Statement::TryPrepare(
        db, runs.hasOwner ? "SELECT run_id, program, listing_address, started, ended, records, "
                            "outcome, message, owner FROM harvest_run ORDER BY run_id"
                          : "SELECT run_id, program, listing_address, started, ended, records, "
                            "outcome, message, NULL FROM harvest_run ORDER BY run_id");
    // Left empty when harvest_record is not the log's own; an unfinished run then shows the number
    // in its own row.
    sqlite::Statement count =
        recordsOurs ? sqlite::Statement::TryPrepare(db, kRecordsOfRun) : sqlite::Statement();
    while (select && select.TryStep() == sqlite::kRow) {
        LoggedRun run;
        run.runId = select.Int64(0);
        run.program = select.Text(1);
        run.listingAddress = select.Text(2);
        run.started = select.Text(3);
        run.ended = select.Text(4);
        run.records = select.Int64(5);
        run.outcome = select.Text(6);
        run.message = select.Text(7);
        if (select.IsNull(6)) {
            // Not ended: its records so far, and whether its program still runs.
            switch (detail::StateOfRunOwner(select.Text(8))) {
            case detail::OwnerState::Alive:
                run.outcome = u"running"_s;
                break;
            case detail::OwnerState::Dead:
                run.outcome = u"interrupted"_s;
                break;
            case detail::OwnerState::Unknown:
                run.outcome = u"unknown"_s;
                break;
            }
            if (count && count.TryBind(1, run.runId) == sqlite::kOk &&
                count.TryStep() == sqlite::kRow) {
                run.records = count.Int64(0);
            }
            count.Reset();
        }
        list.push_back(std::move(run));
    }
    return list;
}

QStringList RunLogWarnings(Table& table) {
    QStringList warnings;
    sqlite3* db = table.Handle();
    if (!db) {
        return warnings;
    }
    // A missing table gives no warning, because starting a run creates it. For a harvest_record
    // without run_id the text reads "the table harvest_record is not the run log's (it lacks the
    // column(s) run_id): " followed by what is lost.
    const auto warn = [&](const LogTable& found, const QString& name, const QString& loss) {
        switch (found.kind) {
        case LogTable::Kind::Missing:
        case LogTable::Kind::Ours:
            return;
        case LogTable::Kind::View:
            warnings.append(name + u" is a view, not the run log's table: "_s + loss);
            return;
        case LogTable::Kind::Foreign:
            warnings.append(u"the table "_s + name +
                            u" is not the run log's (it lacks the column(s) "_s +
                            found.lacking.join(u", "_s) + u"): "_s + loss);
            return;
        }
    };
    warn(LookAtRuns(db), u"harvest_run"_s, u"runs are not logged"_s);
    warn(LookAtRecords(db), u"harvest_record"_s, u"which run stored each record is not logged"_s);
    return warnings;
}

} // namespace store
