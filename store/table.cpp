#include "store/table.h"

#include "store/connection.h"
#include "store/errors.h"
#include "store/sqlite_util.h"

#include <QStringList>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace store {
namespace {
const char* const kClosedDataset = "Cannot perform this operation on a closed dataset";
const char* const kReadOnlyDataset = "Cannot modify a read-only dataset";
const char* const kNotEditing = "Dataset not in edit or insert mode";
const char* const kFieldNotFound = "Field '%1' not found";

QVariant ReadColumn(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(statement, column));
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(statement, column)));
    }
    case SQLITE_BLOB: {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
        const int size = sqlite3_column_bytes(statement, column);
        // An empty blob is still a value, not null.
        return QVariant(size > 0 ? QByteArray(bytes, size) : QByteArray(""));
    }
    default:
        return QVariant();
    }
}

// Binds a converted field value. Text and bytes stay owned by the pending record while the
// statement runs, so the engine need not copy them. A value the engine refuses (too big)
// returns its error code: the parameter would otherwise go in as null.
int Bind(sqlite3_stmt* statement, int parameter, const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        return sqlite3_bind_null(statement, parameter);
    }
    switch (value.typeId()) {
    case QMetaType::LongLong:
        return sqlite3_bind_int64(statement, parameter, value.toLongLong());
    case QMetaType::Double:
        return sqlite3_bind_double(statement, parameter, value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray& bytes = *static_cast<const QByteArray*>(value.constData());
        if (bytes.isEmpty()) {
            return sqlite3_bind_zeroblob(statement, parameter, 0);
        }
        return sqlite3_bind_blob64(statement, parameter, bytes.constData(),
                                   sqlite3_uint64(bytes.size()), SQLITE_STATIC);
    }
    case QMetaType::QString: {
        const QString& text = *static_cast<const QString*>(value.constData());
        return sqlite3_bind_text64(
            statement, parameter, reinterpret_cast<const char*>(text.utf16()),
            sqlite3_uint64(text.size()) * sizeof(char16_t), SQLITE_STATIC, SQLITE_UTF16);
    }
    default: {
        const QByteArray text = value.toString().toUtf8();
        return sqlite3_bind_text64(statement, parameter, text.constData(),
                                   sqlite3_uint64(text.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    }
}

bool StepAll(sqlite3_stmt* statement) {
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW) {
        rc = sqlite3_step(statement);
    }
    return rc == SQLITE_DONE;
}

} // namespace

// Prepared statements per set of written columns, so a post costs no preparing.
struct Table::Statements {
    struct Insert {
        detail::Statement insert;
        detail::Statement reread;
        std::vector<int> rereadColumns;
    };
    std::map<std::vector<bool>, Insert> inserts;
    detail::Statement deleteRow;
};

Table::Table(Connection& connection, QString componentName, QString tableName)
    : connection_(connection), componentName_(std::move(componentName)),
      tableName_(std::move(tableName)) {
    connection_.Attach(this);
}

Table::~Table() {
    Close();
    connection_.Detach(this);
}

void Table::SetActive(bool active) {
    if (active == Active()) {
        return;
    }
    if (active) {
        Open();
    } else {
        Close();
    }
}

bool Table::CanModify() const {
    if (!Active() || readOnly_) {
        return false;
    }
    sqlite3* db = connection_.Handle();
    return db && sqlite3_db_readonly(db, "main") != 1;
}

void Table::Open() {
    connection_.Open();
    sqlite3* db = connection_.Handle();
    const QString table = detail::QuoteIdentifier(tableName_);

    hasRowid_ = true;
    detail::Statement select = detail::Prepare(db, u"SELECT rowid, * FROM "_s + table);
    if (!select) {
        // Views and WITHOUT ROWID tables have no rowid; read them all the same.
        hasRowid_ = false;
        select = detail::Prepare(db, u"SELECT * FROM "_s + table);
        if (!select) {
            throw OleException(detail::EngineMessage(db));
        }
    }
    // The first step runs before the columns are read: it brings the engine's picture of the
    // schema up to date (another process may have changed the table since it was last read),
    // and a statement prepared on the old schema is prepared again.
    int rc = sqlite3_step(select.get());
    const int first = hasRowid_ ? 1 : 0;
    const int columns = sqlite3_column_count(select.get()) - first;

    // Key and generated columns are filled by the engine.
    QStringList keyColumns;
    QStringList generatedColumns;
    bool isView = false;
    if (detail::Statement info = detail::Prepare(db, u"PRAGMA table_xinfo("_s + table + u")"_s)) {
        while (sqlite3_step(info.get()) == SQLITE_ROW) {
            const QString name = ReadColumn(info.get(), 1).toString();
            if (sqlite3_column_int(info.get(), 5) > 0) {
                keyColumns.append(ReadColumn(info.get(), 2).toString().toUpper() == u"INTEGER"
                                      ? name
                                      : QString());
            }
            if (sqlite3_column_int(info.get(), 6) >= 2) {
                generatedColumns.append(name);
            }
        }
    }
    if (detail::Statement kind = detail::Prepare(
            db, u"SELECT type = 'view' AND NOT EXISTS (SELECT 1 FROM sqlite_schema WHERE "
                u"type = 'trigger' AND tbl_name = ?1 COLLATE NOCASE) FROM sqlite_schema "
                u"WHERE name = ?1 COLLATE NOCASE"_s)) {
        const QByteArray name = tableName_.toUtf8();
        sqlite3_bind_text(kind.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        isView = sqlite3_step(kind.get()) == SQLITE_ROW && sqlite3_column_int(kind.get(), 0);
    }
    // Only a lone INTEGER PRIMARY KEY is the rowid, numbered by the engine.
    const QString rowidKey = keyColumns.size() == 1 && hasRowid_ ? keyColumns.front() : QString();

    std::vector<std::unique_ptr<Field>> fields;
    for (int column = 0; column < columns; ++column) {
        const QString name = QString::fromUtf8(sqlite3_column_name(select.get(), first + column));
        const char* declared = sqlite3_column_decltype(select.get(), first + column);
        const QString type = declared ? QString::fromUtf8(declared) : QString();
        const bool readOnly =
            (!rowidKey.isEmpty() && name == rowidKey) || generatedColumns.contains(name);
        fields.push_back(std::make_unique<Field>(*this, column, name, type,
                                                 KindFromDeclaredType(type), readOnly));
    }

    std::vector<Row> rows;
    for (; rc == SQLITE_ROW; rc = sqlite3_step(select.get())) {
        Row row;
        row.rowid = hasRowid_ ? sqlite3_column_int64(select.get(), 0) : 0;
        row.values.reserve(size_t(columns));
        for (int column = 0; column < columns; ++column) {
            row.values.push_back(ReadColumn(select.get(), first + column));
        }
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
        throw OleException(detail::EngineMessage(db));
    }

    fields_ = std::move(fields);
    rows_ = std::move(rows);
    readOnly_ = isView;
    statements_ = std::make_unique<Statements>();
    state_ = TableState::Browsing;
    current_ = rows_.empty() ? -1 : 0;
    Notify(TableChange::Kind::Opened);
    Notify(TableChange::Kind::CurrentChanged, current_);
}

void Table::Close() {
    if (state_ == TableState::Closed) {
        return;
    }
    state_ = TableState::Closed;
    pending_ = Row();
    written_.clear();
    modified_ = false;
    statements_.reset();
    fields_.clear();
    rows_.clear();
    current_ = -1;
    Notify(TableChange::Kind::Closed);
}

void Table::Append() {
    if (state_ == TableState::Closed) {
        ThrowPrefixed(QString::fromUtf8(kClosedDataset));
    }
    if (state_ == TableState::Inserting) {
        if (modified_) {
            PostPending();
        } else {
            DiscardPending(Stored() - 1);
        }
    }
    if (!CanModify()) {
        ThrowPrefixed(QString::fromUtf8(kReadOnlyDataset));
    }
    pending_.rowid = 0;
    pending_.values.assign(fields_.size(), QVariant());
    written_.assign(fields_.size(), false);
    modified_ = false;
    state_ = TableState::Inserting;
    const int row = Stored();
    Notify(TableChange::Kind::RowInserted, row);
    SetCurrent(row);
}

void Table::Post() {
    if (state_ != TableState::Inserting) {
        ThrowPrefixed(QString::fromUtf8(kNotEditing));
    }
    PostPending();
}

void Table::PostPending() {
    sqlite3* db = connection_.Handle();
    const QString table = detail::QuoteIdentifier(tableName_);
    auto [entry, made] = statements_->inserts.try_emplace(written_);
    Statements::Insert& insert = entry->second;
    if (made) {
        QStringList names;
        QStringList markers;
        QStringList reread;
        for (size_t column = 0; column < fields_.size(); ++column) {
            const QString name = detail::QuoteIdentifier(fields_[column]->FieldName());
            if (written_[column]) {
                names.append(name);
                markers.append(QStringLiteral("?"));
            }
            // Bytes are stored as handed over; everything else is read back as the engine
            // keeps it (key, defaults, conversions by the column's type).
            if (!written_[column] || !fields_[column]->IsBlob()) {
                reread.append(name);
                insert.rereadColumns.push_back(int(column));
            }
        }
        const QString sql = names.isEmpty()
                                ? QString(u"INSERT INTO "_s + table + u" DEFAULT VALUES"_s)
                                : QString(u"INSERT INTO "_s + table + u" ("_s + names.join(u',') +
                                          u") VALUES ("_s + markers.join(u',') + u')');
        insert.insert = detail::Prepare(db, sql);
        if (!insert.insert) {
            const QString message = detail::EngineMessage(db);
            statements_->inserts.erase(entry);
            throw DatabaseError(message);
        }
        if (hasRowid_ && !reread.isEmpty()) {
            insert.reread = detail::Prepare(db, u"SELECT "_s + reread.join(u',') + u" FROM "_s +
                                                    table + u" WHERE rowid = ?"_s);
        }
    }

    sqlite3_stmt* statement = insert.insert.get();
    int parameter = 1;
    bool bound = true;
    for (size_t column = 0; bound && column < fields_.size(); ++column) {
        if (written_[column]) {
            bound = Bind(statement, parameter++, pending_.values[column]) == SQLITE_OK;
        }
    }
    const bool stored = bound && StepAll(statement);
    // The failed statement is rolled back by the engine: no half-made row remains.
    const QString message = stored ? QString() : detail::EngineMessage(db);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (!stored) {
        throw DatabaseError(message);
    }

    // Stored: from here on nothing may fail, or a later Post would store the row twice.
    Row row = std::move(pending_);
    row.rowid = sqlite3_last_insert_rowid(db);
    if (insert.reread) {
        sqlite3_stmt* reread = insert.reread.get();
        sqlite3_bind_int64(reread, 1, row.rowid);
        if (sqlite3_step(reread) == SQLITE_ROW) {
            for (size_t i = 0; i < insert.rereadColumns.size(); ++i) {
                row.values[size_t(insert.rereadColumns[i])] = ReadColumn(reread, int(i));
            }
        }
        sqlite3_reset(reread);
    }
    pending_ = Row();
    written_.clear();
    modified_ = false;
    rows_.push_back(std::move(row));
    state_ = TableState::Browsing;
    const int stored_row = Stored() - 1;
    Notify(TableChange::Kind::RowStored, stored_row);
    current_ = stored_row;
    Notify(TableChange::Kind::CurrentChanged, current_);
}

void Table::Cancel() {
    if (state_ == TableState::Inserting) {
        DiscardPending(Stored() - 1);
    }
}

void Table::DiscardPending(int newCurrent) {
    const int row = Stored();
    pending_ = Row();
    written_.clear();
    modified_ = false;
    state_ = TableState::Browsing;
    Notify(TableChange::Kind::PendingDiscarded, row);
    current_ = -2; // forces the notification below
    SetCurrent(std::clamp(newCurrent, Stored() > 0 ? 0 : -1, Stored() - 1));
}

void Table::Delete() {
    if (state_ == TableState::Closed) {
        ThrowPrefixed(QString::fromUtf8(kClosedDataset));
    }
    if (state_ == TableState::Inserting) {
        DiscardPending(Stored() - 1);
        return;
    }
    if (current_ < 0) {
        return;
    }
    sqlite3* db = connection_.Handle();
    if (!statements_->deleteRow) {
        statements_->deleteRow = detail::Prepare(
            db, u"DELETE FROM "_s + detail::QuoteIdentifier(tableName_) + u" WHERE rowid = ?"_s);
        if (!statements_->deleteRow) {
            throw DatabaseError(detail::EngineMessage(db));
        }
    }
    sqlite3_stmt* statement = statements_->deleteRow.get();
    sqlite3_bind_int64(statement, 1, rows_[size_t(current_)].rowid);
    const bool deleted = StepAll(statement);
    const QString message = deleted ? QString() : detail::EngineMessage(db);
    sqlite3_reset(statement);
    if (!deleted) {
        throw DatabaseError(message);
    }
    const int row = current_;
    rows_.erase(rows_.begin() + row);
    Notify(TableChange::Kind::RowRemoved, row);
    current_ = -2;
    SetCurrent(row < Stored() ? row : Stored() - 1);
}

Field* Table::FindField(const QString& name) {
    for (const auto& field : fields_) {
        if (field->FieldName().compare(name, Qt::CaseInsensitive) == 0) {
            return field.get();
        }
    }
    return nullptr;
}

Field& Table::FieldByName(const QString& name) {
    Field* field = FindField(name);
    if (!field) {
        ThrowPrefixed(QString::fromUtf8(kFieldNotFound).arg(name));
    }
    return *field;
}

int Table::RecordCount() const {
    return Stored() + (state_ == TableState::Inserting ? 1 : 0);
}

void Table::MoveTo(int row) {
    const int count = RecordCount();
    if (state_ == TableState::Closed || count == 0) {
        return;
    }
    row = std::clamp(row, 0, count - 1);
    if (state_ == TableState::Inserting && row != Stored()) {
        if (modified_) {
            PostPending();
            SetCurrent(row);
        } else {
            DiscardPending(row);
        }
        return;
    }
    SetCurrent(row);
}

QVariant Table::Value(int row, int column) const {
    if (column < 0 || size_t(column) >= fields_.size()) {
        return QVariant();
    }
    if (IsPendingRow(row)) {
        return pending_.values[size_t(column)];
    }
    if (row < 0 || row >= Stored()) {
        return QVariant();
    }
    return rows_[size_t(row)].values[size_t(column)];
}

bool Table::HasBytes(int row, int column) const {
    const QVariant value = Value(row, column);
    if (!value.isValid() || value.isNull()) {
        return false;
    }
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return !static_cast<const QByteArray*>(value.constData())->isEmpty();
    case QMetaType::QString:
        return !static_cast<const QString*>(value.constData())->isEmpty();
    default:
        return true;
    }
}

const Table::Row* Table::CurrentRecord() const {
    if (state_ == TableState::Inserting) {
        return &pending_;
    }
    if (state_ == TableState::Browsing && current_ >= 0) {
        return &rows_[size_t(current_)];
    }
    return nullptr;
}

void Table::WritePending(int column, QVariant value) {
    pending_.values[size_t(column)] = std::move(value);
    written_[size_t(column)] = true;
    modified_ = true;
    Notify(TableChange::Kind::ValueChanged, Stored(), column);
}

void Table::SetCurrent(int row) {
    if (row == current_) {
        return;
    }
    current_ = row;
    Notify(TableChange::Kind::CurrentChanged, row);
}

int Table::addListener(Listener listener) {
    const int id = nextListenerId_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void Table::removeListener(int id) {
    listeners_.erase(id);
}

void Table::Notify(TableChange::Kind kind, int row, int column) {
    if (listeners_.empty()) {
        return;
    }
    const TableChange change{kind, row, column};
    // A listener may remove itself (or others) while being told.
    const auto listeners = listeners_;
    for (const auto& [id, listener] : listeners) {
        if (listeners_.count(id)) {
            listener(change);
        }
    }
}

QString Table::Prefixed(const QString& message) const {
    return componentName_ + u": "_s + message;
}

void Table::ThrowPrefixed(const QString& message) const {
    throw DatabaseError(Prefixed(message));
}

void Table::Report(const DatabaseError& error) {
    if (!reporter_) {
        throw error;
    }
    reporter_(error);
}

} // namespace store
