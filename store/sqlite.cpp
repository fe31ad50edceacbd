/*
 * Wraps the engine's C API: connections, prepared statements and transactions, with failures
 * turned into Error. The throwing forms run their Try counterparts and read message and code from
 * the handle afterwards, so no other engine call may come in between and replace them. Message and
 * ExtendedCode share one full-disk test, which keeps text and code in agreement. A transaction
 * guard runs its SQL from prepared statements or as plain text, and both ways report success as
 * SQLITE_OK.
 */
#include "store/sqlite.h"

#include "store/detail/defences.h"
#include "store/detail/index_allocation.h"

namespace store::sqlite {
namespace {
const char* const kOutOfMemory = "out of memory";

// An I/O error whose cause is a full disk (a sync, a truncate, the WAL index's growth that
// failed with ENOSPC) is the full disk, whichever step of the engine met it.
bool FullDisk(sqlite3* handle) {
    // While extended result codes are off, sqlite3_errcode gives the primary code, so each I/O
    // variant matches: SQLITE_IOERR_FSYNC is 1034, whose low byte is 10, SQLITE_IOERR. The system
    // errno then singles out the full disk.
    return handle != nullptr && sqlite3_errcode(handle) == SQLITE_IOERR &&
           detail::NoSpace(sqlite3_system_errno(handle));
}

const char* BeginSql(TransactionKind kind) {
    return kind == TransactionKind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN";
}
} // namespace

QString Message(sqlite3* handle) {
    // Tested first because sqlite3_errmsg would still describe the I/O error; the text must come
    // from the code SQLITE_FULL instead.
    if (FullDisk(handle)) {
        return QString::fromUtf8(sqlite3_errstr(SQLITE_FULL));
    }
    if (handle != nullptr && sqlite3_errcode(handle) == SQLITE_INTERRUPT) {
        // An empty result falls through to the engine's own text for the interrupt.
        if (QString bound = detail::InterruptMessage(handle); !bound.isEmpty()) {
            return bound;
        }
    }
    return QString::fromUtf8(handle ? sqlite3_errmsg(handle) : kOutOfMemory);
}

int ExtendedCode(sqlite3* handle) {
    if (FullDisk(handle)) {
        return SQLITE_FULL;
    }
    return handle ? sqlite3_extended_errcode(handle) : SQLITE_NOMEM;
}

Error::Error(sqlite3* handle) : Error(sqlite::Message(handle), sqlite::ExtendedCode(handle)) {}

Error::Error(const QString& message, int extendedCode)
    : StoreError(message.toStdString(), extendedCode) {}

Database::Database(const std::string& filename, int flags, const char* vfs) {
    if (TryOpen(filename.c_str(), flags, vfs) != SQLITE_OK) {
        // The error is built before Close because its text and code live in the handle. Close is
        // called by hand since a constructor that throws never reaches its destructor.
        const Error error(handle_);
        Close();
        throw error;
    }
}

int Database::TryOpen(const char* filename, int flags, const char* vfs) noexcept {
    Close();
    // The handle is owned before the result is looked at: a failed open allocates one too.
    return sqlite3_open_v2(filename, &handle_, flags, vfs);
}

void Database::Close() noexcept {
    // The member is cleared as the handle is handed over, so closing again passes null, which the
    // engine ignores.
    sqlite3_close_v2(std::exchange(handle_, nullptr));
}

void Database::Exec(const char* sql) const {
    if (TryExec(sql) != SQLITE_OK) {
        throw Error(handle_);
    }
}

void Database::Exec(const QString& sql) const {
    Exec(sql.toUtf8().constData());
}

int Database::TryExec(const char* sql) const noexcept {
    return sqlite3_exec(handle_, sql, nullptr, nullptr, nullptr);
}

Statement::Statement(sqlite3* db, std::string_view sql) : Statement(TryPrepare(db, sql)) {
    if (!statement_) {
        throw Error(db);
    }
}

Statement::Statement(sqlite3* db, const QString& sql) : Statement(db, sql.toUtf8().toStdString()) {}

Statement Statement::TryPrepare(sqlite3* db, std::string_view sql) noexcept {
    sqlite3_stmt* raw = nullptr;
    // The length is passed, so sql needs no terminating zero.
    if (sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return Statement();
    }
    return Statement(raw);
}

Statement Statement::TryPrepare(sqlite3* db, const QString& sql) {
    const QByteArray text = sql.toUtf8();
    return TryPrepare(db, std::string_view(text.constData(), std::size_t(text.size())));
}

bool Statement::Step() {
    const int rc = sqlite3_step(statement_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        throw Error(Handle());
    }
    return rc == SQLITE_ROW;
}

void Statement::StepToEnd() {
    if (TryStepToEnd() != SQLITE_DONE) {
        throw Error(Handle());
    }
}

TransactionStatements TransactionStatements::TryPrepare(sqlite3* db,
                                                        TransactionKind kind) noexcept {
    TransactionStatements prepared{Statement::TryPrepare(db, BeginSql(kind)),
                                   Statement::TryPrepare(db, "COMMIT"),
                                   Statement::TryPrepare(db, "ROLLBACK")};
    if (!prepared.Ready()) {
        return {};
    }
    return prepared;
}

Transaction::~Transaction() {
    // Some failures, such as a full disk, can make the engine roll back by itself; autocommit is
    // then on again and a ROLLBACK would only fail.
    if (open_ && !sqlite3_get_autocommit(db_)) {
        Run(&TransactionStatements::rollback, "ROLLBACK");
    }
}

int Transaction::Run(Statement TransactionStatements::*which, const char* sql) noexcept {
    if (!prepared_) {
        return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    }
    Statement& statement = prepared_->*which;
    const int rc = statement.TryStepToEnd();
    // Without the reset the statement would stay at its end or its failure; rc is kept from the
    // run itself.
    sqlite3_reset(statement.Get());
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int Transaction::TryBegin() noexcept {
    if (open_ || !sqlite3_get_autocommit(db_)) {
        return SQLITE_OK;
    }
    const int rc = Run(&TransactionStatements::begin, BeginSql(kind_));
    open_ = rc == SQLITE_OK;
    return rc;
}

void Transaction::Begin() {
    if (TryBegin() != SQLITE_OK) {
        throw Error(db_);
    }
}

int Transaction::TryCommit() noexcept {
    if (!open_) {
        return SQLITE_OK;
    }
    const int rc = Run(&TransactionStatements::commit, "COMMIT");
    // After a failed COMMIT, such as SQLITE_BUSY, the flag stays set, so the commit can be tried
    // again or the destructor rolls back.
    open_ = rc != SQLITE_OK;
    return rc;
}

void Transaction::Commit() {
    if (TryCommit() != SQLITE_OK) {
        throw Error(db_);
    }
}

QString QuoteIdentifier(const QString& name) {
    QString quoted = name;
    // For example, a"b becomes "a""b".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

std::string QuoteIdentifier(std::string_view name) {
    std::string quoted = "\"";
    // Going byte by byte suits UTF-8, where a quote's byte never occurs inside a longer character.
    for (const char c : name) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    quoted += '"';
    return quoted;
}

} // namespace store::sqlite
