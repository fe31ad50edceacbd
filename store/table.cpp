/*
 * Keeps a table or view as an in-memory snapshot and serves reads from it, while new records go to
 * the file through prepared statements. Open reads the columns and rows and enters Browsing;
 * Append starts a pending record whose row index is one past the stored rows. WritePending fills
 * that record, and PostPending inserts it, reads it back and appends it to the snapshot. The bytes
 * of a picture column stay in the file: the snapshot holds their count, and ReadPicture fetches
 * them on demand. Listeners hear of changes through Notify, after the state they may query has
 * been updated.
 */
#include "store/table.h"

#include "store/connection.h"
#include "store/errors.h"
#include "store/katalog_columns.h"
#include "store/picture_reader.h"
#include "store/record_identity.h"
#include "store/sqlite.h"
#include "store/sqlite_util.h"

#include <QStringList>
#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace store {
namespace {
const char* const kClosedDataset = "Cannot perform this operation on a closed dataset";
const char* const kReadOnlyDataset = "Cannot modify a read-only dataset";
const char* const kNotEditing = "Dataset not in edit or insert mode";
const char* const kFieldNotFound = "Field '%1' not found";

// Goes by the storage class of this very value, not by the column's declared type, since SQLite
// lets the two differ from row to row. A NULL becomes an invalid QVariant.
QVariant ReadColumn(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(statement, column));
    case SQLITE_TEXT: {
        // The text is fetched before its length, so that sqlite3_column_bytes counts the UTF-8
        // form that fromUtf8 is given.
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

// The result columns that read the given columns: two for the picture column (its byte count
// when it holds bytes, else its value), so that no picture is read; one for any other.
QString SelectList(const std::vector<QString>& names, int picture) {
    QStringList list;
    for (int column = 0; column < int(names.size()); ++column) {
        const QString name = sqlite::QuoteIdentifier(names[size_t(column)]);
        if (column == picture) {
            // A CASE without ELSE yields NULL, so at most one of the two columns has a value. A
            // blob of 5000 bytes gives 5000 and NULL, the text 'x' gives NULL and 'x', and a NULL
            // gives NULL twice.
            list.append(u"CASE WHEN typeof("_s + name + u") = 'blob' THEN length("_s + name +
                        u") END"_s);
            list.append(u"CASE WHEN typeof("_s + name + u") <> 'blob' THEN "_s + name + u" END"_s);
        } else {
            list.append(name);
        }
    }
    return list.join(u", "_s);
}

// The counterpart of ReadColumn for snapshot rows: it hands the value to the row builder without
// making a QVariant for every cell.
void AddValue(detail::Snapshot::RowBuilder& row, sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        row.Integer(sqlite3_column_int64(statement, column));
        break;
    case SQLITE_FLOAT:
        row.Float(sqlite3_column_double(statement, column));
        break;
    case SQLITE_TEXT:
        row.Text(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                 sqlite3_column_bytes(statement, column));
        break;
    case SQLITE_BLOB:
        row.Bytes(static_cast<const char*>(sqlite3_column_blob(statement, column)),
                  sqlite3_column_bytes(statement, column));
        break;
    default:
        row.Null();
    }
}

// Adds the cell of one column read as SelectList lists it, and moves `at` past its result
// columns.
void AddColumn(detail::Snapshot::RowBuilder& row, sqlite3_stmt* statement, int& at, bool picture) {
    if (!picture) {
        AddValue(row, statement, at++);
        return;
    }
    // A count that is not NULL means the value is a blob. An empty blob has the count 0 and so
    // still becomes a FileBytes cell, not a null one.
    if (sqlite3_column_type(statement, at) != SQLITE_NULL) {
        row.FileBytes(sqlite3_column_int64(statement, at));
    } else {
        AddValue(row, statement, at + 1);
    }
    at += 2;
}

} // namespace

// Prepared statements per set of written columns, so a post costs no preparing.
struct Table::Statements {
    // Both statements belong to one set of written columns: insert stores those columns, and
    // reread fetches the ones whose final value only the engine knows. reread stays empty when
    // there is no rowid to find the row by or nothing to read back.
    struct Insert {
        sqlite::Statement insert;
        sqlite::Statement reread;
        // Field indexes in ascending order, one for each field that reread selects. PostPending
        // walks them in step with the fields, so the order must match the select list.
        std::vector<int> rereadColumns;
    };
    // The key is a copy of written_, with one flag per field.
    std::map<std::vector<bool>, Insert> inserts;
    sqlite::Statement deleteRow;
    sqlite::TransactionStatements transaction;
};

Table::Table(Connection& connection, QString componentName, QString tableName)
    : connection_(connection), componentName_(std::move(componentName)),
      tableName_(std::move(tableName)) {
    // The destructor detaches again, so the connection has to outlive the table.
    connection_.Attach(this);
}

Table::~Table() {
    // Closing comes before detaching, so the prepared statements are finalized and the listeners
    // told while the table is still attached. A pending record is dropped, not posted.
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

sqlite3* Table::Handle() const {
    return connection_.Handle();
}

bool Table::CanModify() const {
    if (!Active() || readOnly_) {
        return false;
    }
    sqlite3* db = connection_.Handle();
    // sqlite3_db_readonly returns 1 for a read-only database, 0 for a writable one and -1 for an
    // unknown name, so only 1 rules out changes here.
    return db && sqlite3_db_readonly(db, "main") != 1;
}

// Fields and rows are collected in locals and moved into the members only after the last row has
// been read. An exception on the way therefore leaves fields_, snapshot_ and state_ as they were.
void Table::Open() {
    connection_.Open();
    sqlite3* db = connection_.Handle();
    const QString table = sqlite::QuoteIdentifier(tableName_);
    // The columns, the rows and the schema cookie are read as one state of the file.
    sqlite::Transaction transaction(db, sqlite::TransactionKind::Read);
    transaction.TryBegin();

    hasRowid_ = true;
    sqlite::Statement probe = sqlite::Statement::TryPrepare(db, u"SELECT rowid, * FROM "_s + table);
    if (!probe) {
        // Views and WITHOUT ROWID tables have no rowid; read them all the same.
        hasRowid_ = false;
        probe = sqlite::Statement::TryPrepare(db, u"SELECT * FROM "_s + table);
        if (!probe) {
            throw OleException(db);
        }
    }
    // The first step runs before the columns are read: it brings the engine's picture of the
    // schema up to date (another process may have changed the table since it was last read),
    // and a statement prepared on the old schema is prepared again.
    int rc = sqlite3_step(probe.Get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        throw OleException(db);
    }
    // With a rowid, result column 0 is the rowid and the table's own columns start at 1. A table
    // of three columns then gives a column count of 4, first = 1 and columns = 3.
    const int first = hasRowid_ ? 1 : 0;
    const int columns = sqlite3_column_count(probe.Get()) - first;

    // Key and generated columns are filled by the engine.
    QStringList keyColumns;
    QStringList generatedColumns;
    bool isView = false;
    if (sqlite::Statement info =
            sqlite::Statement::TryPrepare(db, u"PRAGMA table_xinfo("_s + table + u")"_s)) {
        // In a row of table_xinfo, column 1 is the name, 2 the declared type, 5 the position
        // within the primary key (0 outside it) and 6 the hidden flag.
        while (sqlite3_step(info.Get()) == SQLITE_ROW) {
            const QString name = ReadColumn(info.Get(), 1).toString();
            if (sqlite3_column_int(info.Get(), 5) > 0) {
                // A key column of another type is added with an empty name so that it still
                // counts. A key of an INTEGER and a TEXT column gives two entries and hence no
                // rowid key; a lone TEXT key gives one empty entry, which also means none.
                keyColumns.append(ReadColumn(info.Get(), 2).toString().toUpper() == u"INTEGER"
                                      ? name
                                      : QString());
            }
            // The hidden flag is 2 for a virtual generated column and 3 for a stored one.
            if (sqlite3_column_int(info.Get(), 6) >= 2) {
                generatedColumns.append(name);
            }
        }
    }
    // SQLite accepts writes to a view only through INSTEAD OF triggers, so a view without any
    // trigger is opened read-only.
    bool readOnlyView = false;
    if (sqlite::Statement kind = sqlite::Statement::TryPrepare(
            db, u"SELECT type = 'view', NOT EXISTS (SELECT 1 FROM sqlite_schema WHERE "
                u"type = 'trigger' AND tbl_name = ?1 COLLATE NOCASE) FROM sqlite_schema "
                u"WHERE name = ?1 COLLATE NOCASE"_s)) {
        const QByteArray name = tableName_.toUtf8();
        sqlite3_bind_text(kind.Get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(kind.Get()) == SQLITE_ROW) {
            isView = sqlite3_column_int(kind.Get(), 0);
            readOnlyView = isView && sqlite3_column_int(kind.Get(), 1);
        }
    }
    // Only a lone INTEGER PRIMARY KEY is the rowid, numbered by the engine.
    const QString rowidKey = keyColumns.size() == 1 && hasRowid_ ? keyColumns.front() : QString();

    std::vector<std::unique_ptr<Field>> fields;
    std::vector<QString> names;
    int pictureColumn = -1;
    for (int column = 0; column < columns; ++column) {
        const QString name = QString::fromUtf8(sqlite3_column_name(probe.Get(), first + column));
        // The declared type is null for a result that is not a plain table column, such as an
        // expression in a view; it then counts as an empty type name.
        const char* declared = sqlite3_column_decltype(probe.Get(), first + column);
        const QString type = declared ? QString::fromUtf8(declared) : QString();
        const bool generated = generatedColumns.contains(name);
        // The engine supplies these values itself, so the field is marked read-only.
        const bool readOnly = (!rowidKey.isEmpty() && name == rowidKey) || generated;
        fields.push_back(
            std::make_unique<Field>(*this, column, name, KindFromDeclaredType(type), readOnly));
        // Pictures stay in the file where a rowid finds them again (a view's rowid finds
        // nothing); a computed one is not stored at all.
        if (hasRowid_ && !isView && !generated && fields.back()->IsBlob() && pictureColumn < 0 &&
            name.compare(katalog::foto, Qt::CaseInsensitive) == 0) {
            pictureColumn = column;
        }
        names.push_back(name);
    }
    probe = sqlite::Statement();

    // The columns are named one by one in the probe's order, so a cell's index in the snapshot
    // equals the index of its field even though the picture takes two result columns.
    sqlite::Statement select = sqlite::Statement::TryPrepare(
        db, u"SELECT "_s + (hasRowid_ ? u"rowid, "_s : QString()) +
                SelectList(names, pictureColumn) + u" FROM "_s + table);
    if (!select) {
        throw OleException(db);
    }
    detail::Snapshot snapshot;
    detail::Snapshot::RowBuilder row;
    while ((rc = sqlite3_step(select.Get())) == SQLITE_ROW) {
        row.Start(hasRowid_ ? sqlite3_column_int64(select.Get(), 0) : 0);
        // column counts fields and at counts result columns; they drift apart after the picture.
        // With a rowid and the picture as the second of three fields, at is 1, 2 and 4 for the
        // fields 0, 1 and 2.
        for (int column = 0, at = first; column < columns; ++column) {
            AddColumn(row, select.Get(), at, column == pictureColumn);
        }
        snapshot.Append(row);
    }
    // Any end but SQLITE_DONE means rows may be lacking, and a partly read table must not become
    // the snapshot.
    if (rc != SQLITE_DONE) {
        throw OleException(db);
    }
    select = sqlite::Statement();
    identity_ = std::make_unique<detail::RecordIdentity>(tableName_, names, pictureColumn,
                                                         !rowidKey.isEmpty(),
                                                         detail::RecordIdentity::SchemaVersion(db));
    if (pictureColumn >= 0) {
        pictures_ = std::make_unique<detail::PictureReader>(
            db, tableName_, names[size_t(pictureColumn)], *identity_);
    }

    fields_ = std::move(fields);
    snapshot_ = std::move(snapshot);
    pictureColumn_ = pictureColumn;
    readOnly_ = readOnlyView;
    // The cached SQL depends on the columns and on hasRowid_, so each opening starts with an empty
    // cache.
    statements_ = std::make_unique<Statements>();
    state_ = TableState::Browsing;
    current_ = snapshot_.Size() == 0 ? -1 : 0;
    Notify(TableChange::Kind::Opened);
    Notify(TableChange::Kind::CurrentChanged, current_);
}

// Does nothing on a closed table, so the destructor can call it in any state. The Field objects
// are destroyed here, which ends the life of whatever FindField and FieldByName handed out.
void Table::Close() {
    if (state_ == TableState::Closed) {
        return;
    }
    state_ = TableState::Closed;
    pending_.clear();
    written_.clear();
    modified_ = false;
    statements_.reset();
    // The picture reader was built from *identity_, so it goes first.
    pictures_.reset();
    identity_.reset();
    pictureColumn_ = -1;
    fields_.clear();
    snapshot_.Clear();
    current_ = -1;
    Notify(TableChange::Kind::Closed);
}

// A pending record that was changed is posted before the new one starts; an untouched one is
// discarded. If that post throws, the earlier record stays pending and no new one is begun.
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
    pending_.assign(fields_.size(), QVariant());
    written_.assign(fields_.size(), false);
    modified_ = false;
    // The state changes before the listeners are told, so RecordCount already includes the new row
    // when RowInserted arrives. Its index equals the number of stored rows: with 5 stored, the
    // pending row is 5.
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

// Binds and runs the insert, reads the row back, calls the hook and commits, and only then touches
// the snapshot and the pending record. It relies on Append having sized pending_ and written_ to
// the number of fields.
void Table::PostPending() {
    sqlite3* db = connection_.Handle();
    const QString table = sqlite::QuoteIdentifier(tableName_);
    if (!statements_->transaction.Ready()) {
        statements_->transaction =
            sqlite::TransactionStatements::TryPrepare(db, sqlite::TransactionKind::Immediate);
        if (!statements_->transaction.Ready()) {
            throw DatabaseError(db);
        }
    }
    // With fields a, b and c of which a and c were written, the key is {true, false, true} and the
    // SQL lists "a" and "c" with two markers. If c is a blob field, a and b are read back, so
    // rereadColumns is {0, 1}.
    auto [entry, made] = statements_->inserts.try_emplace(written_);
    Statements::Insert& insert = entry->second;
    if (made) {
        QStringList names;
        QStringList markers;
        std::vector<QString> reread;
        int rereadPicture = -1;
        for (size_t column = 0; column < fields_.size(); ++column) {
            if (written_[column]) {
                names.append(sqlite::QuoteIdentifier(fields_[column]->FieldName()));
                markers.append(QStringLiteral("?"));
            }
            // Bytes are stored as handed over; everything else is read back as the engine
            // keeps it (key, defaults, conversions by the column's type).
            if (!written_[column] || !fields_[column]->IsBlob()) {
                // SelectList compares with positions in the list it is given, so the picture's
                // place among the reread names is needed, not its field index.
                if (int(column) == pictureColumn_) {
                    rereadPicture = int(reread.size());
                }
                reread.push_back(fields_[column]->FieldName());
                insert.rereadColumns.push_back(int(column));
            }
        }
        // When no field was written there is no column list to build, and DEFAULT VALUES lets the
        // engine fill the whole row.
        const QString sql = names.isEmpty()
                                ? QString(u"INSERT INTO "_s + table + u" DEFAULT VALUES"_s)
                                : QString(u"INSERT INTO "_s + table + u" ("_s + names.join(u',') +
                                          u") VALUES ("_s + markers.join(u',') + u')');
        insert.insert = sqlite::Statement::TryPrepare(db, sql);
        if (!insert.insert) {
            const DatabaseError error(db);
            // Without this the map would keep an entry with an empty statement, and the next post
            // with the same columns would find it and skip preparing. The error is built first,
            // from what the handle reports now.
            statements_->inserts.erase(entry);
            throw error;
        }
        if (hasRowid_ && !reread.empty()) {
            insert.reread =
                sqlite::Statement::TryPrepare(db, u"SELECT "_s + SelectList(reread, rereadPicture) +
                                                      u" FROM "_s + table + u" WHERE rowid = ?"_s);
        }
    }

    sqlite3_stmt* statement = insert.insert.Get();
    // SQLite numbers parameters from 1. Only written fields use one up, in the same ascending
    // order in which the markers were listed.
    int parameter = 1;
    bool bound = true;
    for (size_t column = 0; bound && column < fields_.size(); ++column) {
        if (written_[column]) {
            bound = detail::Bind(statement, parameter++, pending_[column]) == SQLITE_OK;
        }
    }
    // Until the commit, every failure leaves the file as it was and the record pending. When
    // the handle is already inside a transaction, the caller's transaction decides.
    sqlite::Transaction transaction(statements_->transaction);
    // The chain stops at the first failure: if a value cannot be bound, no transaction is begun
    // and nothing is inserted.
    const bool stored =
        bound && transaction.TryBegin() == SQLITE_OK && insert.insert.TryStepToEnd() == SQLITE_DONE;
    // The error is taken before the reset, which would report it again.
    const std::optional<DatabaseError> refused =
        stored ? std::nullopt : std::optional<DatabaseError>(DatabaseError(db));
    // Besides making the statement ready for the next record, this drops the bindings, some of
    // which point straight into pending_ and must not outlast it.
    insert.insert.Reset();
    if (refused) {
        throw *refused;
    }

    // Read back inside the same transaction: the row as the engine keeps it (key, defaults,
    // conversions by the column's type, what triggers did). The picture's bytes are not kept:
    // they are in the file.
    const qint64 rowid = sqlite3_last_insert_rowid(db);
    sqlite3_stmt* reread = insert.reread.Get();
    // If the row cannot be read back, the post does not fail; the loop below then falls back to
    // the pending values.
    const bool reread_ = reread && sqlite3_bind_int64(reread, 1, rowid) == SQLITE_OK &&
                         sqlite3_step(reread) == SQLITE_ROW;
    detail::Snapshot::RowBuilder row;
    row.Start(rowid);
    size_t next = 0;
    int at = 0;
    for (int column = 0; column < int(fields_.size()); ++column) {
        const bool picture = column == pictureColumn_;
        if (reread_ && next < insert.rereadColumns.size() && insert.rereadColumns[next] == column) {
            AddColumn(row, reread, at, picture);
            ++next;
            continue;
        }
        // Reached for blobs that were written, and for every field when nothing was read back. A
        // field that was never written is then taken as null.
        const QVariant& value = pending_[size_t(column)];
        if (picture && value.typeId() == QMetaType::QByteArray) {
            row.FileBytes(static_cast<const QByteArray*>(value.constData())->size());
        } else {
            row.Value(value);
        }
    }
    // A statement left standing on its row would keep a read open past the commit.
    if (reread) {
        sqlite3_reset(reread);
    }
    // The hook runs inside the transaction, after the row was read back, so changes it makes to
    // this row do not reach the snapshot. If it throws, a transaction begun here is rolled back
    // and the record stays pending.
    if (postHook_ && hasRowid_) {
        postHook_(db, rowid);
        // Only a failure that ends the whole transaction (a full disk, say) takes the row
        // with it; the post then fails as the engine says.
        if (sqlite3_get_autocommit(db)) {
            throw DatabaseError(db);
        }
    }
    if (transaction.TryCommit() != SQLITE_OK) {
        throw DatabaseError(db);
    }

    // Stored: from here on nothing may fail, or a later Post would store the row twice.
    snapshot_.Append(row);
    pending_.clear();
    written_.clear();
    modified_ = false;
    state_ = TableState::Browsing;
    // The stored row takes over the index the pending one had, so no other row moves.
    const int stored_row = Stored() - 1;
    Notify(TableChange::Kind::RowStored, stored_row);
    // Assigned directly, not through SetCurrent, which would stay silent when the index has not
    // changed although the row went from pending to stored.
    current_ = stored_row;
    Notify(TableChange::Kind::CurrentChanged, current_);
}

void Table::Cancel() {
    if (state_ == TableState::Inserting) {
        DiscardPending(Stored() - 1);
    }
}

// Drops the pending record without touching the file. PendingDiscarded carries the index that
// record had, which no longer exists when the listeners hear of it.
void Table::DiscardPending(int newCurrent) {
    const int row = Stored();
    pending_.clear();
    written_.clear();
    modified_ = false;
    state_ = TableState::Browsing;
    Notify(TableChange::Kind::PendingDiscarded, row);
    current_ = -2; // forces the notification below
    // With 3 stored rows the new position is held within 0 to 2; with none, both bounds are -1 and
    // there is no current row.
    SetCurrent(std::clamp(newCurrent, Stored() > 0 ? 0 : -1, Stored() - 1));
}

// While inserting, this only discards the pending record. Otherwise it deletes the current row
// from the file first and from the snapshot after that, so a refused delete leaves both as they
// were.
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
    // Prepared at the first delete and kept until Close; only the bindings change from row to row.
    if (!statements_->deleteRow) {
        // Finding the row and deleting it are one statement: nobody changes the file between.
        statements_->deleteRow = sqlite::Statement::TryPrepare(
            db, u"DELETE FROM "_s + sqlite::QuoteIdentifier(tableName_) + u" WHERE rowid = "_s +
                    identity_->Rowid());
        if (!statements_->deleteRow) {
            throw DatabaseError(db);
        }
    }
    sqlite::Statement& statement = statements_->deleteRow;
    // When no row is the record any more, nothing is deleted, and the row leaves the snapshot
    // as one deleted here would.
    const bool deleted = identity_->Bind(statement.Get(), snapshot_, current_) == SQLITE_OK &&
                         statement.TryStepToEnd() == SQLITE_DONE;
    const std::optional<DatabaseError> refused =
        deleted ? std::nullopt : std::optional<DatabaseError>(DatabaseError(db));
    statement.Reset();
    if (refused) {
        throw *refused;
    }
    const int row = current_;
    snapshot_.Erase(row);
    Notify(TableChange::Kind::RowRemoved, row);
    current_ = -2;
    // Moves on to the following record, or to the new last one when the end was removed. Of 5
    // rows, deleting row 2 leaves 2 current, deleting row 4 gives 3, and deleting the only row of
    // a table gives -1. The -2 above makes sure listeners are told even when the index stays the
    // same, since another record is behind it.
    SetCurrent(row < Stored() ? row : Stored() - 1);
}

// Names match without regard to case, and the first match wins. The pointer belongs to the table
// and is good until it closes.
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

// Positions outside the range are clamped, and the pending record counts as the last row. Leaving
// that record posts it when it was changed and discards it otherwise; if the post throws, the
// position does not move.
void Table::MoveTo(int row) {
    const int count = RecordCount();
    if (state_ == TableState::Closed || count == 0) {
        return;
    }
    row = std::clamp(row, 0, count - 1);
    if (state_ == TableState::Inserting && row != Stored()) {
        if (modified_) {
            PostPending();
            // The row index is still right after the post, because the new row was added behind
            // the others.
            SetCurrent(row);
        } else {
            DiscardPending(row);
        }
        return;
    }
    SetCurrent(row);
}

// A row or column out of range gives an invalid QVariant, as a null value does. A picture is read
// from the file on each call.
QVariant Table::Value(int row, int column) const {
    if (column < 0 || size_t(column) >= fields_.size()) {
        return QVariant();
    }
    if (IsPendingRow(row)) {
        return pending_[size_t(column)];
    }
    if (row < 0 || row >= Stored()) {
        return QVariant();
    }
    const detail::Cell cell = snapshot_.At(row, column);
    if (cell.type != detail::Cell::Type::FileBytes) {
        return detail::ToVariant(cell);
    }
    QByteArray bytes;
    // For a FileBytes cell, integer is the byte count noted when the row was read. A count of 0
    // needs no read, and a failed read is returned as null.
    if (cell.integer > 0 && !ReadPicture(row, cell.integer, bytes)) {
        return QVariant();
    }
    return QVariant(bytes.isEmpty() ? QByteArray("") : bytes);
}

// Answers from the snapshot or the pending record alone, without reading a picture. Numbers always
// count as content, even 0, while empty text and empty blobs do not.
bool Table::HasBytes(int row, int column) const {
    if (column < 0 || size_t(column) >= fields_.size()) {
        return false;
    }
    if (!IsPendingRow(row)) {
        if (row < 0 || row >= Stored()) {
            return false;
        }
        const detail::Cell cell = snapshot_.At(row, column);
        switch (cell.type) {
        case detail::Cell::Type::Null:
            return false;
        case detail::Cell::Type::Integer:
        case detail::Cell::Type::Float:
            return true;
        default:
            return cell.integer > 0;
        }
    }
    const QVariant& value = pending_[size_t(column)];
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

// A row out of range counts as null. The column is not checked here, so the caller must pass a
// valid field index.
bool Table::IsNull(int row, int column) const {
    if (IsPendingRow(row)) {
        const QVariant& value = pending_[size_t(column)];
        return !value.isValid() || value.isNull();
    }
    return row < 0 || row >= Stored() || snapshot_.At(row, column).type == detail::Cell::Type::Null;
}

// Appends to stream and keeps what it already holds; a null value adds nothing. Text and bytes are
// copied straight from the snapshot, while numbers go through their text form, so the integer 42
// is appended as the two characters "42".
void Table::SaveBytes(int row, int column, QByteArray& stream) const {
    QVariant value;
    if (!IsPendingRow(row) && row >= 0 && row < Stored()) {
        const detail::Cell cell = snapshot_.At(row, column);
        switch (cell.type) {
        case detail::Cell::Type::FileBytes:
            if (cell.integer > 0) {
                ReadPicture(row, cell.integer, stream);
            }
            return;
        case detail::Cell::Type::Text:
        case detail::Cell::Type::Bytes:
            if (cell.integer > 0) {
                stream.append(cell.data, cell.integer);
            }
            return;
        default:
            value = detail::ToVariant(cell);
        }
    } else {
        value = Value(row, column);
    }
    if (!value.isValid() || value.isNull()) {
        return;
    }
    if (value.typeId() == QMetaType::QByteArray) {
        stream.append(*static_cast<const QByteArray*>(value.constData()));
    } else {
        stream.append(value.toString().toUtf8());
    }
}

// There is no picture reader when the table has no picture column; the result is then false.
bool Table::ReadPicture(int row, qint64 size, QByteArray& stream) const {
    return pictures_ && pictures_->Read(snapshot_, row, size, stream);
}

// Valid only while a record is pending, as pending_ is empty otherwise. Setting written_ puts the
// column into the INSERT even when the value is null, so an explicit null is stored where an
// untouched field would get the column's default.
void Table::WritePending(int column, QVariant value) {
    pending_[size_t(column)] = std::move(value);
    written_[size_t(column)] = true;
    modified_ = true;
    Notify(TableChange::Kind::ValueChanged, Stored(), column);
}

// Does not check the range; callers pass an existing row, or -1 for none.
void Table::SetCurrent(int row) {
    if (row == current_) {
        return;
    }
    current_ = row;
    Notify(TableChange::Kind::CurrentChanged, row);
}

// Ids only grow, so the map's order is the order of adding. Notify depends on this to tell new
// listeners from old ones.
int Table::addListener(Listener listener) {
    const int id = nextListenerId_++;
    listeners_.emplace(id, ListenerEntry{std::move(listener)});
    return id;
}

void Table::removeListener(int id) {
    const auto entry = listeners_.find(id);
    if (entry == listeners_.end()) {
        return;
    }
    if (telling_ > 0) {
        // The listener may be the one running: it is destroyed once the telling is over.
        entry->second.removed = true;
        // Tells the outermost Notify that there are marked entries to erase, which spares it the
        // search otherwise.
        removedWhileTelling_ = true;
    } else {
        listeners_.erase(entry);
    }
}

// Nothing is copied per change: map nodes stay put while listeners are added, and removals
// while telling wait until every listener has been told.
void Table::Notify(TableChange::Kind kind, int row, int column) {
    if (listeners_.empty()) {
        return;
    }
    const TableChange change{kind, row, column};
    // Listeners added while telling hear from the next change on.
    const int last = nextListenerId_ - 1;
    // A listener may change the table and so start a nested Notify. The count is then 2, and
    // marked entries are erased only when it is back at 0, as the outer loop still stands on a map
    // node.
    ++telling_;
    // Done in a destructor so that the count also goes down when a listener throws.
    struct Done {
        Table& table;
        ~Done() {
            if (--table.telling_ == 0 && table.removedWhileTelling_) {
                table.removedWhileTelling_ = false;
                std::erase_if(table.listeners_,
                              [](const auto& entry) { return entry.second.removed; });
            }
        }
    } done{*this};
    for (auto& [id, entry] : listeners_) {
        if (id > last) {
            break;
        }
        // A listener removed by an earlier one during this same round is no longer called.
        if (!entry.removed) {
            entry.listener(change);
        }
    }
}

QString Table::Prefixed(const QString& message) const {
    return componentName_ + u": "_s + message;
}

void Table::ThrowPrefixed(const QString& message) const {
    throw DatabaseError(Prefixed(message));
}

// Throws only when no reporter is set. With one, it returns normally and the caller carries on
// after the failure.
void Table::Report(const DatabaseError& error) {
    if (!reporter_) {
        throw error;
    }
    reporter_(error);
}

} // namespace store
