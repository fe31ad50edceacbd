#pragma once

// The one layer over the engine's C API. Every library, test and benchmark that talks to SQLite
// holds its handles through these classes and includes this header rather than sqlite3.h, so
// that closing, finalizing, rolling back and quoting are written once.
//
// Each operation that can fail comes in two styles, visible in its name: Name() throws Error,
// TryName() throws nothing and returns the engine's result code. Destructors never throw.

#include "store/errors.h"

#include <QString>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <utility>

namespace store::sqlite {

// The engine's text for the last failure on handle; "out of memory" without a handle (the
// engine could not even allocate one). A statement that a connection's guard stopped for its
// work says so, naming the catalogue. An I/O error that a full disk caused (ENOSPC) is the full
// disk's: "database or disk is full", SQLITE_FULL, whichever step met it.
QString Message(sqlite3* handle);
// The extended result code beside Message (SQLITE_BUSY, SQLITE_CONSTRAINT_NOTNULL, ...).
int ExtendedCode(sqlite3* handle);

// A failure the engine reported: its message and its extended code, taken from the handle.
class Error : public StoreError {
public:
    explicit Error(sqlite3* handle);
    Error(const QString& message, int extendedCode);
};

// Owns one connection handle. Closing with close_v2: a handle closed while statements remain
// goes once they are finalized, so the order in which owners die does not matter.
class Database {
public:
    Database() noexcept = default;
    // Takes over an open handle.
    explicit Database(sqlite3* handle) noexcept : handle_(handle) {}
    // Opens; throws Error, and nothing stays open then.
    Database(const std::string& filename, int flags, const char* vfs = nullptr);
    ~Database() { Close(); }
    Database(Database&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Database& operator=(Database&& other) noexcept {
        if (this != &other) {
            Close();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens in place of what was open; the engine's code. A failed open keeps its handle for
    // Message and ExtendedCode (there is none when the engine had no memory for it).
    int TryOpen(const char* filename, int flags, const char* vfs = nullptr) noexcept;
    void Close() noexcept;

    sqlite3* Get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }
    // Gives the handle up to the caller, who closes it.
    sqlite3* Release() noexcept { return std::exchange(handle_, nullptr); }

    // Runs statements whose rows nobody reads; throws Error for the first that fails.
    void Exec(const char* sql) const;
    void Exec(const QString& sql) const;
    int TryExec(const char* sql) const noexcept;

private:
    sqlite3* handle_ = nullptr;
};

// Owns one prepared statement.
class Statement {
public:
    Statement() noexcept = default;
    // Prepares the first statement of sql; throws Error.
    Statement(sqlite3* db, std::string_view sql);
    Statement(sqlite3* db, const char* sql) : Statement(db, std::string_view(sql)) {}
    Statement(sqlite3* db, const QString& sql);
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(Statement&& other) noexcept : statement_(std::exchange(other.statement_, nullptr)) {}
    Statement& operator=(Statement&& other) noexcept {
        if (this != &other) {
            sqlite3_finalize(std::exchange(statement_, std::exchange(other.statement_, nullptr)));
        }
        return *this;
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // An empty statement when the engine refuses sql; its message stays in the handle.
    static Statement TryPrepare(sqlite3* db, std::string_view sql) noexcept;
    static Statement TryPrepare(sqlite3* db, const char* sql) noexcept {
        return TryPrepare(db, std::string_view(sql));
    }
    static Statement TryPrepare(sqlite3* db, const QString& sql);

    sqlite3_stmt* Get() const noexcept { return statement_; }
    explicit operator bool() const noexcept { return statement_ != nullptr; }
    sqlite3* Handle() const noexcept { return sqlite3_db_handle(statement_); }

    // One step: true on a row, false once the statement has run; throws Error.
    bool Step();
    // Steps until the statement has run, passing over its rows; the engine's code, SQLITE_DONE
    // when it ran to its end. Leaves the statement as it ended: Reset runs it again.
    int TryStepToEnd() noexcept {
        int rc = SQLITE_ROW;
        while (rc == SQLITE_ROW) {
            rc = sqlite3_step(statement_);
        }
        return rc;
    }
    void StepToEnd();
    // Ready to run again, with every parameter unbound.
    void Reset() noexcept {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }

private:
    explicit Statement(sqlite3_stmt* statement) noexcept : statement_(statement) {}
    sqlite3_stmt* statement_ = nullptr;
};

// Owns one handle for incremental reads of a blob.
class Blob {
public:
    Blob() noexcept = default;
    ~Blob() { sqlite3_blob_close(blob_); }
    Blob(Blob&& other) noexcept : blob_(std::exchange(other.blob_, nullptr)) {}
    Blob& operator=(Blob&& other) noexcept {
        if (this != &other) {
            sqlite3_blob_close(std::exchange(blob_, std::exchange(other.blob_, nullptr)));
        }
        return *this;
    }
    Blob(const Blob&) = delete;
    Blob& operator=(const Blob&) = delete;

    // Opens the value of column in the row of table with this rowid, read-only; the engine's
    // code. Whatever was open is closed first.
    int TryOpen(sqlite3* db, const char* table, const char* column, sqlite3_int64 rowid) noexcept {
        sqlite3_blob_close(std::exchange(blob_, nullptr));
        return sqlite3_blob_open(db, "main", table, column, rowid, 0, &blob_);
    }
    // Moves to another row of the same column, cheaper than opening anew; the engine's code.
    int TryReopen(sqlite3_int64 rowid) noexcept { return sqlite3_blob_reopen(blob_, rowid); }

    sqlite3_blob* Get() const noexcept { return blob_; }
    explicit operator bool() const noexcept { return blob_ != nullptr; }
    int Bytes() const noexcept { return sqlite3_blob_bytes(blob_); }
    int TryRead(void* into, int size, int offset) const noexcept {
        return sqlite3_blob_read(blob_, into, size, offset);
    }

private:
    sqlite3_blob* blob_ = nullptr;
};

enum class TransactionKind {
    Read,      // BEGIN: one state of the file for several statements
    Immediate, // BEGIN IMMEDIATE: the write lock at once, waiting out the busy timeout
};

// BEGIN, COMMIT and ROLLBACK prepared once, for a handle that runs many short transactions
// (a post each), where preparing them would cost more than running them.
struct TransactionStatements {
    // Empty statements when the engine refuses one of them; the message stays in the handle.
    static TransactionStatements TryPrepare(sqlite3* db, TransactionKind kind) noexcept;
    bool Ready() const noexcept { return begin && commit && rollback; }

    Statement begin;
    Statement commit;
    Statement rollback;
};

// A transaction guard: what it began is rolled back when it ends uncommitted. On a handle that
// is already inside a transaction it joins that one, and the outer transaction decides: Begin
// and Commit then do nothing.
class Transaction {
public:
    // Not begun yet.
    Transaction(sqlite3* db, TransactionKind kind) noexcept : db_(db), kind_(kind) {}
    // Through prepared statements, which must outlive the guard.
    explicit Transaction(TransactionStatements& prepared) noexcept
        : db_(prepared.begin.Handle()), prepared_(&prepared) {}
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // SQLITE_OK when begun or joined, else the engine's code.
    int TryBegin() noexcept;
    void Begin();
    // SQLITE_OK when committed or joined, else the engine's code; what failed to commit is
    // still open and is rolled back when the guard ends.
    int TryCommit() noexcept;
    void Commit();

private:
    int Run(Statement TransactionStatements::*which, const char* sql) noexcept;

    sqlite3* db_;
    TransactionKind kind_ = TransactionKind::Immediate;
    TransactionStatements* prepared_ = nullptr;
    bool open_ = false; // began here and neither committed nor rolled back
};

// An identifier quoted for SQL: in double quotes, with its double quotes doubled.
QString QuoteIdentifier(const QString& name);
std::string QuoteIdentifier(std::string_view name);

} // namespace store::sqlite
