#include "store/sqlite.h"

#include "store/detail/defences.h"
#include "store/detail/platform.h"

#include <sqlite3.h>

namespace store::sqlite {
static_assert(kOk == SQLITE_OK && kRow == SQLITE_ROW && kDone == SQLITE_DONE);

namespace {
const char* const kOutOfMemory = "out of memory";
// Nested guards are strictly nested, so one name serves them all: RELEASE and ROLLBACK TO reach
// the innermost savepoint of the name, which is the guard's own.
const char* const kSavepoint = "SAVEPOINT store_guard";
const char* const kRelease = "RELEASE store_guard";
const char* const kRollbackTo = "ROLLBACK TO store_guard; RELEASE store_guard";

// An I/O error whose cause is a full disk (a sync, a truncate, the WAL index's growth that
// failed for want of space) is the full disk, whichever step of the engine met it.
bool FullDisk(sqlite3* handle) {
    return handle != nullptr && sqlite3_errcode(handle) == SQLITE_IOERR &&
           detail::NoSpace(sqlite3_system_errno(handle));
}

const char* BeginSql(TransactionKind kind) {
    return kind == TransactionKind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN";
}
} // namespace

QString Message(sqlite3* handle) {
    if (FullDisk(handle)) {
        return QString::fromUtf8(sqlite3_errstr(SQLITE_FULL));
    }
    if (handle != nullptr && sqlite3_errcode(handle) == SQLITE_INTERRUPT) {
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

bool InTransaction(sqlite3* db) noexcept {
    return sqlite3_get_autocommit(db) == 0;
}

int Changes(sqlite3* db) noexcept {
    return sqlite3_changes(db);
}

qint64 LastInsertRowid(sqlite3* db) noexcept {
    return sqlite3_last_insert_rowid(db);
}

bool ReadOnly(sqlite3* db) noexcept {
    return sqlite3_db_readonly(db, "main") == 1;
}

void SetBusyTimeout(sqlite3* db, int milliseconds) noexcept {
    sqlite3_busy_timeout(db, milliseconds);
}

int TryExec(sqlite3* db, const char* sql) noexcept {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

Database::Database(const std::string& filename, int flags, const char* vfs) {
    if (TryOpen(filename.c_str(), flags, vfs) != SQLITE_OK) {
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
    return sqlite::TryExec(handle_, sql);
}

QVariant ToVariant(const ColumnValue& value) {
    switch (value.type) {
    case ValueType::Integer:
        return QVariant(value.integer);
    case ValueType::Float:
        return QVariant(value.real);
    case ValueType::Text:
        return QVariant(QString::fromUtf8(value.data, value.size));
    case ValueType::Blob:
        // An empty blob is still a value, not null.
        return QVariant(value.size > 0 ? QByteArray(value.data, value.size) : QByteArray(""));
    case ValueType::Null:
        break;
    }
    return QVariant();
}

Statement::Statement(sqlite3* db, std::string_view sql) : Statement(TryPrepare(db, sql)) {
    if (!statement_) {
        throw Error(db);
    }
}

Statement::Statement(sqlite3* db, const QString& sql) : Statement(db, sql.toUtf8().toStdString()) {}

Statement::~Statement() {
    sqlite3_finalize(statement_);
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(std::exchange(statement_, std::exchange(other.statement_, nullptr)));
    }
    return *this;
}

Statement Statement::TryPrepare(sqlite3* db, std::string_view sql) noexcept {
    sqlite3_stmt* raw = nullptr;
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

sqlite3* Statement::Handle() const noexcept {
    return sqlite3_db_handle(statement_);
}

int Statement::TryBind(int parameter, const QVariant& value) noexcept {
    if (!value.isValid() || value.isNull()) {
        return TryBindNull(parameter);
    }
    switch (value.typeId()) {
    case QMetaType::LongLong:
        return TryBind(parameter, value.toLongLong());
    case QMetaType::Double:
        return TryBindDouble(parameter, value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray& bytes = *static_cast<const QByteArray*>(value.constData());
        return TryBindBlob(parameter, bytes.constData(), bytes.size());
    }
    case QMetaType::QString:
        return TryBind(parameter, *static_cast<const QString*>(value.constData()));
    default: {
        const QByteArray text = value.toString().toUtf8();
        return sqlite3_bind_text64(statement_, parameter, text.constData(),
                                   sqlite3_uint64(text.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    }
}

int Statement::TryBind(int parameter, const QString& text) noexcept {
    // The engine reads UTF-16 in place and converts only what a comparison or the file needs.
    return sqlite3_bind_text64(statement_, parameter, reinterpret_cast<const char*>(text.utf16()),
                               sqlite3_uint64(text.size()) * sizeof(char16_t), SQLITE_STATIC,
                               SQLITE_UTF16);
}

int Statement::TryBind(int parameter, qint64 value) noexcept {
    return sqlite3_bind_int64(statement_, parameter, value);
}

int Statement::TryBindNull(int parameter) noexcept {
    return sqlite3_bind_null(statement_, parameter);
}

int Statement::TryBindDouble(int parameter, double value) noexcept {
    return sqlite3_bind_double(statement_, parameter, value);
}

int Statement::TryBindText(int parameter, std::string_view utf8) noexcept {
    return sqlite3_bind_text64(statement_, parameter, utf8.empty() ? "" : utf8.data(),
                               sqlite3_uint64(utf8.size()), SQLITE_STATIC, SQLITE_UTF8);
}

int Statement::TryBindBlob(int parameter, const char* bytes, qint64 size) noexcept {
    if (size <= 0) {
        return sqlite3_bind_zeroblob(statement_, parameter, 0);
    }
    return sqlite3_bind_blob64(statement_, parameter, bytes, sqlite3_uint64(size), SQLITE_STATIC);
}

void Statement::Bind(int parameter, const QVariant& value) {
    if (TryBind(parameter, value) != SQLITE_OK) {
        throw Error(Handle());
    }
}

void Statement::Bind(int parameter, qint64 value) {
    if (TryBind(parameter, value) != SQLITE_OK) {
        throw Error(Handle());
    }
}

ColumnValue Statement::View(int column) const noexcept {
    ColumnValue value;
    switch (sqlite3_column_type(statement_, column)) {
    case SQLITE_INTEGER:
        value.type = ValueType::Integer;
        value.integer = sqlite3_column_int64(statement_, column);
        break;
    case SQLITE_FLOAT:
        value.type = ValueType::Float;
        value.real = sqlite3_column_double(statement_, column);
        break;
    case SQLITE_TEXT:
        value.type = ValueType::Text;
        value.data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        value.size = sqlite3_column_bytes(statement_, column);
        break;
    case SQLITE_BLOB:
        value.type = ValueType::Blob;
        value.data = static_cast<const char*>(sqlite3_column_blob(statement_, column));
        value.size = sqlite3_column_bytes(statement_, column);
        break;
    default:
        break;
    }
    return value;
}

bool Statement::IsNull(int column) const noexcept {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

qint64 Statement::Int64(int column) const noexcept {
    return sqlite3_column_int64(statement_, column);
}

QString Statement::Text(int column) const {
    if (IsNull(column)) {
        return QString();
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(statement_, column));
}

std::string_view Statement::Bytes(int column) const noexcept {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    return size > 0 ? std::string_view(bytes, std::size_t(size)) : std::string_view();
}

int Statement::ColumnCount() const noexcept {
    return sqlite3_column_count(statement_);
}

QString Statement::ColumnName(int column) const {
    return QString::fromUtf8(sqlite3_column_name(statement_, column));
}

QString Statement::DeclaredType(int column) const {
    const char* declared = sqlite3_column_decltype(statement_, column);
    return declared ? QString::fromUtf8(declared) : QString();
}

int Statement::TryStep() noexcept {
    return sqlite3_step(statement_);
}

bool Statement::Step() {
    const int rc = sqlite3_step(statement_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        throw Error(Handle());
    }
    return rc == SQLITE_ROW;
}

int Statement::TryStepToEnd() noexcept {
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW) {
        rc = sqlite3_step(statement_);
    }
    return rc;
}

void Statement::StepToEnd() {
    if (TryStepToEnd() != SQLITE_DONE) {
        throw Error(Handle());
    }
}

void Statement::Reset() noexcept {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

void Statement::Rewind() noexcept {
    sqlite3_reset(statement_);
}

Blob::~Blob() {
    sqlite3_blob_close(blob_);
}

Blob& Blob::operator=(Blob&& other) noexcept {
    if (this != &other) {
        sqlite3_blob_close(std::exchange(blob_, std::exchange(other.blob_, nullptr)));
    }
    return *this;
}

int Blob::TryOpen(sqlite3* db, const char* table, const char* column, qint64 rowid) noexcept {
    sqlite3_blob_close(std::exchange(blob_, nullptr));
    return sqlite3_blob_open(db, "main", table, column, rowid, 0, &blob_);
}

int Blob::TryReopen(qint64 rowid) noexcept {
    return sqlite3_blob_reopen(blob_, rowid);
}

int Blob::Bytes() const noexcept {
    return sqlite3_blob_bytes(blob_);
}

int Blob::TryRead(void* into, int size, int offset) const noexcept {
    return sqlite3_blob_read(blob_, into, size, offset);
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
    // A failure that ended the whole transaction (a full disk, say) took the savepoint with it.
    if (open_ && InTransaction(db_)) {
        if (nested_) {
            TryExec(db_, kRollbackTo);
        } else {
            Run(&TransactionStatements::rollback, "ROLLBACK");
        }
    }
}

int Transaction::Run(Statement TransactionStatements::*which, const char* sql) noexcept {
    if (!prepared_ || nested_) {
        return TryExec(db_, sql);
    }
    Statement& statement = prepared_->*which;
    const int rc = statement.TryStepToEnd();
    statement.Rewind();
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int Transaction::TryBegin() noexcept {
    if (open_) {
        return SQLITE_OK;
    }
    nested_ = InTransaction(db_);
    const int rc =
        nested_ ? TryExec(db_, kSavepoint) : Run(&TransactionStatements::begin, BeginSql(kind_));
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
    const int rc = nested_ ? TryExec(db_, kRelease) : Run(&TransactionStatements::commit, "COMMIT");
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
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

std::string QuoteIdentifier(std::string_view name) {
    std::string quoted = "\"";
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
