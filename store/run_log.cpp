#include "store/run_log.h"

#include "store/detail/run_log_schema.h"
#include "store/sqlite.h"
#include "store/table.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace store {
namespace {

const char* const kTablesMissing =
    "SELECT count(*) < 2 FROM sqlite_schema WHERE type = 'table' AND name IN ('harvest_run', "
    "'harvest_record')";
const char* const kStartRun =
    "INSERT INTO harvest_run (program, listing_address, started) VALUES (?1, ?2, ?3)";
const char* const kRecordOfRun =
    "INSERT OR REPLACE INTO harvest_record (record_id, run_id) VALUES (?1, ?2)";
const char* const kFinishRun = "UPDATE harvest_run SET ended = ?1, records = ?2, outcome = ?3, "
                               "message = ?4 WHERE run_id = ?5";

QString Now() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

const char* OutcomeText(RunOutcome outcome) {
    switch (outcome) {
    case RunOutcome::Completed:
        return "completed";
    case RunOutcome::Failed:
        return "failed";
    case RunOutcome::Stopped:
        break;
    }
    return "stopped";
}

// The engine copies the text: the bound value need not outlive the call.
int BindText(sqlite3_stmt* statement, int parameter, const QString& text) {
    return sqlite3_bind_text16(statement, parameter, text.utf16(),
                               int(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
}

bool TablesMissing(sqlite3* db) {
    sqlite::Statement missing = sqlite::Statement::TryPrepare(db, kTablesMissing);
    return !missing || sqlite3_step(missing.Get()) != SQLITE_ROW ||
           sqlite3_column_int(missing.Get(), 0) != 0;
}

// Makes the tables when missing and adds the run, in one write transaction; the run's id, or
// 0 when the catalogue cannot take the log, with the engine's message in failure.
qint64 StartRun(sqlite3* db, const QString& program, const QString& listingAddress,
                QString& failure) {
    const auto failed = [db, &failure] {
        failure = sqlite::Message(db);
        return qint64(0);
    };
    sqlite::Transaction transaction(db, sqlite::TransactionKind::Immediate);
    if (transaction.TryBegin() != SQLITE_OK) {
        return failed();
    }
    // Looked at inside the transaction: another program may have made them meanwhile.
    if (TablesMissing(db) && sqlite3_exec(db, detail::RunLogSchema().toUtf8().constData(), nullptr,
                                          nullptr, nullptr) != SQLITE_OK) {
        return failed();
    }
    sqlite::Statement start = sqlite::Statement::TryPrepare(db, kStartRun);
    if (!start || BindText(start.Get(), 1, program) != SQLITE_OK ||
        BindText(start.Get(), 2, listingAddress) != SQLITE_OK ||
        BindText(start.Get(), 3, Now()) != SQLITE_OK || start.TryStepToEnd() != SQLITE_DONE) {
        return failed();
    }
    const qint64 runId = sqlite3_last_insert_rowid(db);
    return transaction.TryCommit() == SQLITE_OK ? runId : failed();
}

} // namespace

struct RunLog::Impl {
    Table& table;
    qint64 runId = 0;
    qint64 records = 0;
    bool finished = false;
    int listener = 0;
    QString failure; // the first write of the log that failed
    sqlite::Statement recordOfRun;

    explicit Impl(Table& table) : table(table) {}

    void Attach() {
        table.SetPostHook([this](sqlite3* db, qint64 rowid) { Record(db, rowid); });
        // Counted once committed: a post whose commit fails stored nothing.
        listener = table.AddListener([this](const TableChange& change) {
            if (change.kind == TableChange::Kind::RowStored) {
                ++records;
            }
        });
    }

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
        sqlite3_stmt* statement = recordOfRun.Get();
        if (sqlite3_bind_int64(statement, 1, rowid) != SQLITE_OK ||
            sqlite3_bind_int64(statement, 2, runId) != SQLITE_OK ||
            recordOfRun.TryStepToEnd() != SQLITE_DONE) {
            Failed(db);
        }
        recordOfRun.Reset();
    }

    void Failed(sqlite3* db) {
        if (failure.isEmpty()) {
            failure = sqlite::Message(db);
        }
    }
};

RunLog::RunLog(Table& table, const QString& program, const QString& listingAddress)
    : impl_(std::make_unique<Impl>(table)) {
    sqlite3* db = table.Handle();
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

RunLog::~RunLog() {
    impl_->Detach();
}

void RunLog::Finish(RunOutcome outcome, const QString& message) {
    impl_->Detach();
    sqlite3* db = impl_->table.Handle();
    if (impl_->runId == 0 || impl_->finished || !db) {
        return;
    }
    impl_->finished = true;
    sqlite::Statement finish = sqlite::Statement::TryPrepare(db, kFinishRun);
    sqlite3_stmt* statement = finish.Get();
    if (!finish || BindText(statement, 1, Now()) != SQLITE_OK ||
        sqlite3_bind_int64(statement, 2, impl_->records) != SQLITE_OK ||
        sqlite3_bind_text(statement, 3, OutcomeText(outcome), -1, SQLITE_STATIC) != SQLITE_OK ||
        (message.isEmpty() ? sqlite3_bind_null(statement, 4) : BindText(statement, 4, message)) !=
            SQLITE_OK ||
        sqlite3_bind_int64(statement, 5, impl_->runId) != SQLITE_OK ||
        finish.TryStepToEnd() != SQLITE_DONE) {
        impl_->Failed(db);
    }
}

const QString& RunLog::Failure() const {
    return impl_->failure;
}

qint64 RunLog::RunId() const {
    return impl_->runId;
}

} // namespace store
