#pragma once

// The one layer over the engine's C API. Every library, test and benchmark that talks to SQLite
// holds its handles through these classes, so that closing, finalizing, rolling back, quoting,
// binding and reading columns are written once; the C API stays out of every public header
// (the handles are only declared here). A source that needs the engine's own flags or codes
// (open flags, SQLITE_FULL, ...) includes sqlite3.h itself.
//
// Each operation that can fail comes in two styles, visible in its name: Name() throws Error,
// TryName() throws nothing and returns the engine's result code. Destructors never throw.

#include "store/errors.h"

#include <QString>
#include <QVariant>
#include <string>
#include <string_view>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_blob;

namespace store::sqlite {

// The result codes callers compare with, as the engine numbers them (sqlite.cpp checks that
// they are the engine's); every other code is the engine's own and is passed on as it comes.
inline constexpr int kOk = 0;
inline constexpr int kRow = 100;
inline constexpr int kDone = 101;

// The engine's text for the last failure on handle; "out of memory" without a handle (the
// engine could not even allocate one). A statement that a connection's guard stopped for its
// work says so, naming the catalogue. An I/O error that a full disk caused is the full disk's:
// "database or disk is full", SQLITE_FULL, whichever step met it.
QString Message(sqlite3* handle);
// The extended result code beside Message (SQLITE_BUSY, SQLITE_CONSTRAINT_NOTNULL, ...).
int ExtendedCode(sqlite3* handle);

// The one error the engine's failures raise: its message and its extended code, taken from the
// handle. The store's own kinds (DatabaseError, OleException) are made from it where they name
// the component that failed.
class Error : public StoreError {
public:
    explicit Error(sqlite3* handle);
    Error(const QString& message, int extendedCode);
};

// What a handle is doing, and the settings it runs with.
bool InTransaction(sqlite3* db) noexcept;
// Rows the last INSERT, UPDATE or DELETE changed (triggers' changes not counted).
int Changes(sqlite3* db) noexcept;
qint64 LastInsertRowid(sqlite3* db) noexcept;
// Whether the engine would refuse to write the main database.
bool ReadOnly(sqlite3* db) noexcept;
void SetBusyTimeout(sqlite3* db, int milliseconds) noexcept;
// Runs statements whose rows nobody reads on a handle owned elsewhere; the engine's code.
int TryExec(sqlite3* db, const char* sql) noexcept;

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

// A column's storage class, as the engine reports it for the current row.
enum class ValueType { Null, Integer, Float, Text, Blob };

// A column of the current row as the engine holds it. Text (UTF-8) and bytes point into the
// statement and stay valid until it steps, resets or ends; an empty blob is a Blob of size 0,
// never Null.
struct ColumnValue {
    ValueType type = ValueType::Null;
    qint64 integer = 0;
    double real = 0;
    const char* data = nullptr; // text or bytes; may be null when size is 0
    int size = 0;

    std::string_view Bytes() const { return size > 0 ? std::string_view(data, size) : ""; }
};

// The store's value of a column: null as an invalid QVariant, integers as qint64, floats as
// double, text as QString, bytes as QByteArray. An empty blob is a value: an empty QByteArray
// that is not null.
QVariant ToVariant(const ColumnValue& value);

// Owns one prepared statement.
class Statement {
public:
    Statement() noexcept = default;
    // Prepares the first statement of sql; throws Error.
    Statement(sqlite3* db, std::string_view sql);
    Statement(sqlite3* db, const char* sql) : Statement(db, std::string_view(sql)) {}
    Statement(sqlite3* db, const QString& sql);
    ~Statement();
    Statement(Statement&& other) noexcept : statement_(std::exchange(other.statement_, nullptr)) {}
    Statement& operator=(Statement&& other) noexcept;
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
    sqlite3* Handle() const noexcept;

    // Parameters count from 1. Text and bytes are bound in place, without a copy: the value
    // must stay as it is until the statement has run (a temporary cannot be bound, so the
    // rvalue forms are deleted). Each returns the engine's code: a value the engine refuses
    // (too big) would otherwise go in as null.
    //
    // The store's values: null (or invalid) as NULL, qint64 and double as numbers, QString as
    // text, QByteArray as a blob (an empty one a blob of no bytes, not NULL); any other type
    // as its text, copied.
    int TryBind(int parameter, const QVariant& value) noexcept;
    int TryBind(int parameter, const QVariant&& value) = delete;
    int TryBind(int parameter, const QString& text) noexcept;
    int TryBind(int parameter, const QString&& text) = delete;
    int TryBind(int parameter, qint64 value) noexcept;
    int TryBindNull(int parameter) noexcept;
    int TryBindDouble(int parameter, double value) noexcept;
    // UTF-8 text, and bytes as a blob (none: a blob of no bytes), bound in place.
    int TryBindText(int parameter, std::string_view utf8) noexcept;
    int TryBindBlob(int parameter, const char* bytes, qint64 size) noexcept;
    // Throwing forms, for statements whose failure ends the caller's work anyway.
    void Bind(int parameter, const QVariant& value);
    void Bind(int parameter, const QVariant&& value) = delete;
    void Bind(int parameter, qint64 value);

    // A column of the current row (columns count from 0), as the engine holds it and as the
    // store's value.
    ColumnValue View(int column) const noexcept;
    QVariant Column(int column) const { return ToVariant(View(column)); }
    bool IsNull(int column) const noexcept;
    qint64 Int64(int column) const noexcept;
    // Text read as UTF-8 (a blob's bytes likewise), numbers as the engine's text; NULL as a
    // null QString.
    QString Text(int column) const;
    // The column's bytes: a blob's as they are, text as UTF-8, a number as its text; none for
    // NULL. Valid as long as a View's.
    std::string_view Bytes(int column) const noexcept;
    int ColumnCount() const noexcept;
    QString ColumnName(int column) const;
    // The column's declared type; null when the column is an expression.
    QString DeclaredType(int column) const;

    // One step: the engine's code (kRow, kDone or a failure).
    int TryStep() noexcept;
    // One step: true on a row, false once the statement has run; throws Error.
    bool Step();
    // Steps until the statement has run, passing over its rows; the engine's code, kDone when it
    // ran to its end. Leaves the statement as it ended: Reset runs it again.
    int TryStepToEnd() noexcept;
    void StepToEnd();
    // Ready to run again, with every parameter unbound.
    void Reset() noexcept;
    // Ready to run again; the parameters stay bound.
    void Rewind() noexcept;

private:
    explicit Statement(sqlite3_stmt* statement) noexcept : statement_(statement) {}
    sqlite3_stmt* statement_ = nullptr;
};

// Owns one handle for incremental reads of a blob.
class Blob {
public:
    Blob() noexcept = default;
    ~Blob();
    Blob(Blob&& other) noexcept : blob_(std::exchange(other.blob_, nullptr)) {}
    Blob& operator=(Blob&& other) noexcept;
    Blob(const Blob&) = delete;
    Blob& operator=(const Blob&) = delete;

    // Opens the value of column in the row of table with this rowid, read-only; the engine's
    // code. Whatever was open is closed first.
    int TryOpen(sqlite3* db, const char* table, const char* column, qint64 rowid) noexcept;
    // Moves to another row of the same column, cheaper than opening anew; the engine's code.
    int TryReopen(qint64 rowid) noexcept;

    sqlite3_blob* Get() const noexcept { return blob_; }
    explicit operator bool() const noexcept { return blob_ != nullptr; }
    int Bytes() const noexcept;
    int TryRead(void* into, int size, int offset) const noexcept;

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

// A transaction guard: what it began is rolled back when it ends uncommitted.
//
// On a handle that is already inside a transaction it never joins that one silently: it is a
// SAVEPOINT of it. Its Commit then releases the savepoint into the outer transaction, which
// still decides whether anything reaches the file; ending uncommitted rolls back what was done
// under the guard and nothing of the outer transaction's. Nested() tells the two apart, for a
// caller that must know its work is in the file once Commit returns (the table refuses to post
// inside a transaction of its caller's, since it shows what it stored).
class Transaction {
public:
    // Not begun yet.
    Transaction(sqlite3* db, TransactionKind kind) noexcept : db_(db), kind_(kind) {}
    // Through prepared statements, which must outlive the guard; nested, it uses a savepoint
    // all the same.
    explicit Transaction(TransactionStatements& prepared) noexcept
        : db_(prepared.begin.Handle()), prepared_(&prepared) {}
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // kOk when begun (a transaction, or a savepoint inside the handle's), else the engine's code.
    int TryBegin() noexcept;
    void Begin();
    // kOk when committed (or released into the outer transaction), else the engine's code;
    // what failed to commit is still open and is rolled back when the guard ends.
    int TryCommit() noexcept;
    void Commit();
    // Whether the guard began as a savepoint of a transaction that was open on the handle.
    bool Nested() const noexcept { return nested_; }

private:
    int Run(Statement TransactionStatements::*which, const char* sql) noexcept;

    sqlite3* db_;
    TransactionKind kind_ = TransactionKind::Immediate;
    TransactionStatements* prepared_ = nullptr;
    bool open_ = false;   // began here and neither committed nor rolled back
    bool nested_ = false; // a savepoint inside a transaction of the handle's
};

// An identifier quoted for SQL: in double quotes, with its double quotes doubled.
QString QuoteIdentifier(const QString& name);
std::string QuoteIdentifier(std::string_view name);

} // namespace store::sqlite
