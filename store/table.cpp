#include "store/table.h"

#include "store/connection.h"
#include "store/detail/picture_reader.h"
#include "store/detail/posting_thread.h"
#include "store/detail/record_identity.h"
#include "store/errors.h"
#include "store/katalog_columns.h"
#include "store/sqlite.h"

#include <QScopeGuard>
#include <QStringList>
#include <algorithm>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace store {
namespace {
const char* const kClosedDataset = "Cannot perform this operation on a closed dataset";
const char* const kReadOnlyDataset = "Cannot modify a read-only dataset";
const char* const kNotEditing = "Dataset not in edit or insert mode";
const char* const kFieldNotFound = "Field '%1' not found";
const char* const kInsideTransaction = "Cannot post inside a transaction that is still open";
const char* const kRecordChanged =
    "Record not deleted: another program changed or deleted it since it was read";

bool IsNullValue(const QVariant& value) {
    return !value.isValid() || value.isNull();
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

void AddValue(detail::Snapshot::RowBuilder& row, const sqlite::Statement& statement, int column) {
    const sqlite::ColumnValue value = statement.View(column);
    switch (value.type) {
    case sqlite::ValueType::Integer:
        row.Integer(value.integer);
        break;
    case sqlite::ValueType::Float:
        row.Float(value.real);
        break;
    case sqlite::ValueType::Text:
        row.Text(value.data, value.size);
        break;
    case sqlite::ValueType::Blob:
        row.Bytes(value.data, value.size);
        break;
    case sqlite::ValueType::Null:
        row.Null();
    }
}

// Adds the cell of one column read as SelectList lists it, and moves `at` past its result
// columns.
void AddColumn(detail::Snapshot::RowBuilder& row, const sqlite::Statement& statement, int& at,
               bool picture) {
    if (!picture) {
        AddValue(row, statement, at++);
        return;
    }
    if (!statement.IsNull(at)) {
        row.FileBytes(statement.Int64(at));
    } else {
        AddValue(row, statement, at + 1);
    }
    at += 2;
}

// Prepares the statement that reads every column, with the rowid where the table has one,
// and takes its first step.
sqlite::Statement ProbeColumns(sqlite3* db, const QString& table, bool& hasRowid) {
    hasRowid = true;
    sqlite::Statement probe = sqlite::Statement::TryPrepare(db, u"SELECT rowid, * FROM "_s + table);
    if (!probe) {
        // Views and WITHOUT ROWID tables have no rowid; read them all the same.
        hasRowid = false;
        probe = sqlite::Statement::TryPrepare(db, u"SELECT * FROM "_s + table);
        if (!probe) {
            throw OleException(sqlite::Error(db));
        }
    }
    // The first step runs before the columns are read: it brings the engine's picture of the
    // schema up to date (another process may have changed the table since it was last read),
    // and a statement prepared on the old schema is prepared again.
    const int rc = probe.TryStep();
    if (rc != sqlite::kRow && rc != sqlite::kDone) {
        throw OleException(sqlite::Error(db));
    }
    return probe;
}

// Columns that the engine fills: the rowid's key and generated columns.
struct ColumnRoles {
    QString rowidKey; // the lone INTEGER PRIMARY KEY, which is the rowid; empty when none is
    QStringList generated;
};

ColumnRoles ReadColumnRoles(sqlite3* db, const QString& table, bool hasRowid) {
    QStringList keyColumns;
    ColumnRoles roles;
    if (sqlite::Statement info =
            sqlite::Statement::TryPrepare(db, u"PRAGMA table_xinfo("_s + table + u")"_s)) {
        while (info.TryStep() == sqlite::kRow) {
            const QString name = info.Column(1).toString();
            if (info.Int64(5) > 0) {
                keyColumns.append(info.Column(2).toString().toUpper() == u"INTEGER" ? name
                                                                                    : QString());
            }
            if (info.Int64(6) >= 2) {
                roles.generated.append(name);
            }
        }
    }
    // Only a lone INTEGER PRIMARY KEY is the rowid, numbered by the engine.
    if (keyColumns.size() == 1 && hasRowid) {
        roles.rowidKey = keyColumns.front();
    }
    return roles;
}

struct TableKind {
    bool isView = false;
    bool readOnlyView = false; // a view without triggers, which nothing can write through
};

TableKind ReadTableKind(sqlite3* db, const QString& tableName) {
    TableKind kind;
    if (sqlite::Statement statement = sqlite::Statement::TryPrepare(
            db, u"SELECT type = 'view', NOT EXISTS (SELECT 1 FROM sqlite_schema WHERE "
                u"type = 'trigger' AND tbl_name = ?1 COLLATE NOCASE) FROM sqlite_schema "
                u"WHERE name = ?1 COLLATE NOCASE"_s)) {
        const QByteArray name = tableName.toUtf8();
        statement.TryBindText(1, std::string_view(name.constData(), size_t(name.size())));
        if (statement.TryStep() == sqlite::kRow) {
            kind.isView = statement.Int64(0) != 0;
            kind.readOnlyView = kind.isView && statement.Int64(1) != 0;
        }
    }
    return kind;
}

} // namespace

// What the engine reports of the table when it opens: its columns as fields, and how its rows
// are found again.
struct Table::Layout {
    std::vector<std::unique_ptr<Field>> fields;
    std::vector<QString> names;
    bool hasRowid = true;
    bool isView = false;
    bool readOnlyView = false;
    bool rowidIsKey = false; // a lone INTEGER PRIMARY KEY, which the engine numbers
    int pictureColumn = -1;  // the column read from the file, -1 when none is
};

// The insert of one set of written columns and the read-back of the columns the engine fills.
struct Table::InsertStatements {
    sqlite::Statement insert;
    sqlite::Statement reread;
    std::vector<int> rereadColumns;
};

struct Table::BatchOutcome {
    size_t stored = 0;          // of the batch's records, from the first, committed
    std::exception_ptr refusal; // of the record just after them
};

// Prepared statements per set of written columns, so a post costs no preparing.
struct Table::Statements {
    std::map<std::vector<bool>, InsertStatements> inserts;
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
    DropBehind();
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

qint64 Table::Rowid(int row) const {
    return hasRowid_ && row >= 0 && row < Stored() ? snapshot_.Rowid(row) : 0;
}

sqlite3* Table::Handle() const {
    return connection_.Handle();
}

bool Table::CanModify() const {
    if (!Active() || readOnly_) {
        return false;
    }
    sqlite3* db = connection_.Handle();
    return db && !sqlite::ReadOnly(db);
}

void Table::Open() {
    connection_.Open();
    sqlite3* db = connection_.Handle();
    // The columns, the rows and the schema cookie are read as one state of the file.
    sqlite::Transaction transaction(db, sqlite::TransactionKind::Read);
    transaction.TryBegin();
    Layout layout = ReadLayout(db);
    detail::Snapshot snapshot = ReadRows(db, layout);
    Adopt(db, std::move(layout), std::move(snapshot));
}

Table::Layout Table::ReadLayout(sqlite3* db) {
    const QString table = sqlite::QuoteIdentifier(tableName_);
    Layout layout;
    const sqlite::Statement probe = ProbeColumns(db, table, layout.hasRowid);
    const ColumnRoles roles = ReadColumnRoles(db, table, layout.hasRowid);
    const TableKind kind = ReadTableKind(db, tableName_);
    layout.isView = kind.isView;
    layout.readOnlyView = kind.readOnlyView;
    layout.rowidIsKey = !roles.rowidKey.isEmpty();

    const int first = layout.hasRowid ? 1 : 0;
    const int columns = probe.ColumnCount() - first;
    for (int column = 0; column < columns; ++column) {
        const QString name = probe.ColumnName(first + column);
        const QString type = probe.DeclaredType(first + column);
        const bool generated = roles.generated.contains(name);
        const bool readOnly = (layout.rowidIsKey && name == roles.rowidKey) || generated;
        layout.fields.push_back(
            std::make_unique<Field>(*this, column, name, KindFromDeclaredType(type), readOnly));
        // Pictures stay in the file where a rowid finds them again (a view's rowid finds
        // nothing); a computed one is not stored at all.
        if (layout.hasRowid && !layout.isView && !generated && layout.fields.back()->IsBlob() &&
            layout.pictureColumn < 0 && name.compare(katalog::foto, Qt::CaseInsensitive) == 0) {
            layout.pictureColumn = column;
        }
        layout.names.push_back(name);
    }
    return layout;
}

detail::Snapshot Table::ReadRows(sqlite3* db, const Layout& layout) const {
    sqlite::Statement select = sqlite::Statement::TryPrepare(
        db, u"SELECT "_s + (layout.hasRowid ? u"rowid, "_s : QString()) +
                SelectList(layout.names, layout.pictureColumn) + u" FROM "_s +
                sqlite::QuoteIdentifier(tableName_));
    if (!select) {
        throw OleException(sqlite::Error(db));
    }
    const int first = layout.hasRowid ? 1 : 0;
    const int columns = int(layout.names.size());
    detail::Snapshot snapshot;
    detail::Snapshot::RowBuilder row;
    int rc = sqlite::kRow;
    while ((rc = select.TryStep()) == sqlite::kRow) {
        row.Start(layout.hasRowid ? select.Int64(0) : 0);
        for (int column = 0, at = first; column < columns; ++column) {
            AddColumn(row, select, at, column == layout.pictureColumn);
        }
        snapshot.Append(row);
    }
    if (rc != sqlite::kDone) {
        throw OleException(sqlite::Error(db));
    }
    return snapshot;
}

void Table::Adopt(sqlite3* db, Layout layout, detail::Snapshot snapshot) {
    using Key = detail::RecordIdentity::Key;
    identity_ =
        std::make_unique<detail::RecordIdentity>(tableName_, layout.names, layout.pictureColumn,
                                                 !layout.hasRowid    ? Key::NoRowid
                                                 : layout.rowidIsKey ? Key::Rowid
                                                                     : Key::Values);
    if (layout.pictureColumn >= 0) {
        pictures_ = std::make_unique<detail::PictureReader>(
            db, tableName_, layout.names[size_t(layout.pictureColumn)], *identity_);
    }
    fields_ = std::move(layout.fields);
    snapshot_ = std::move(snapshot);
    hasRowid_ = layout.hasRowid;
    pictureColumn_ = layout.pictureColumn;
    readOnly_ = layout.readOnlyView;
    isView_ = layout.isView;
    statements_ = std::make_unique<Statements>();
    state_ = TableState::Browsing;
    current_ = snapshot_.Size() == 0 ? -1 : 0;
    Notify(TableChange::Kind::Opened);
    Notify(TableChange::Kind::CurrentChanged, current_);
}

void Table::Close() {
    DropBehind();
    if (state_ == TableState::Closed) {
        return;
    }
    state_ = TableState::Closed;
    pending_.clear();
    written_.clear();
    modified_ = false;
    statements_.reset();
    pictures_.reset();
    identity_.reset();
    pictureColumn_ = -1;
    fields_.clear();
    snapshot_.Clear();
    current_ = -1;
    Notify(TableChange::Kind::Closed);
}

void Table::Append() {
    Settle();
    StartPending();
}

void Table::AppendBehind() {
    if (!pendingIsHanded_) {
        Append();
        return;
    }
    // The record posted behind leaves the pending place and goes on being stored as a row.
    pendingIsHanded_ = false;
    pending_.clear();
    written_.clear();
    modified_ = false;
    state_ = TableState::Browsing;
    StartPending();
}

void Table::StartPending() {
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
    state_ = TableState::Inserting;
    const int row = PendingRowIndex();
    Notify(TableChange::Kind::RowInserted, row);
    SetCurrent(row);
}

void Table::Post() {
    Settle();
    if (state_ != TableState::Inserting) {
        ThrowPrefixed(QString::fromUtf8(kNotEditing));
    }
    PostPending();
}

void Table::PostBehind() {
    SettleUnlessAppendedBehind();
    if (state_ != TableState::Inserting) {
        ThrowPrefixed(QString::fromUtf8(kNotEditing));
    }
    sqlite3* db = connection_.Handle();
    if (handed_.empty()) {
        // While records are being stored, the transaction open on the handle is the table's.
        RefuseInsideTransaction(db);
    }
    // Prepared here, so that a refusal to prepare is raised as Post raises it.
    InsertStatements& insert = InsertFor(db);
    TransactionFor(db);
    if (!posting_) {
        posting_ = std::make_unique<detail::PostingThread>();
        batch_ = std::make_unique<BatchOutcome>();
    }
    // The values are shared, not copied: the pending record keeps them as they are.
    handed_.push_back(Handed{pending_, written_, &insert, std::nullopt});
    pendingIsHanded_ = true;
    if (!posting_->Started()) {
        StartBatch();
    }
}

void Table::StartBatch() {
    if (posting_->Started() || refusal_ || inBatch_ == handed_.size()) {
        return;
    }
    std::vector<Handed*> records;
    const size_t end = std::min(handed_.size(), inBatch_ + size_t(kMostPerCommit));
    for (size_t i = inBatch_; i < end; ++i) {
        records.push_back(&handed_[i]);
    }
    inBatch_ = end;
    *batch_ = BatchOutcome{};
    sqlite3* db = connection_.Handle();
    sqlite::TransactionStatements& statements = statements_->transaction;
    posting_->Start([this, db, records = std::move(records), &statements] {
        StoreBatch(db, records, statements, *batch_);
    });
}

void Table::StoreBatch(sqlite3* db, const std::vector<Handed*>& records,
                       sqlite::TransactionStatements& statements, BatchOutcome& outcome) noexcept {
    outcome = BatchOutcome{};
    size_t count = records.size();
    while (count > 0) {
        size_t done = 0;
        try {
            sqlite::Transaction transaction(statements);
            try {
                for (; done < count; ++done) {
                    // Each record after the first in a savepoint of its own: a refused one leaves
                    // nothing of itself behind, as a post of its own would.
                    std::optional<sqlite::Transaction> savepoint;
                    if (done > 0) {
                        savepoint.emplace(db, sqlite::TransactionKind::Immediate);
                    }
                    Handed& record = *records[done];
                    record.row = StoreRecord(db, *record.insert, record.values, record.written,
                                             savepoint ? *savepoint : transaction);
                    if (savepoint && savepoint->TryCommit() != sqlite::kOk) {
                        throw DatabaseError(sqlite::Error(db));
                    }
                }
            } catch (...) {
                // The first record refused; those before it are stored all the same, as they
                // would have been one at a time. Where the failure took the whole transaction
                // with it, they go again in one of their own.
                outcome.refusal = std::current_exception();
                if (done == 0 || !sqlite::InTransaction(db)) {
                    count = done;
                    continue;
                }
            }
            // What the file's triggers did besides is theirs, and is kept.
            if (transaction.TryCommit() != sqlite::kOk) {
                throw DatabaseError(sqlite::Error(db));
            }
            outcome.stored = done;
            return;
        } catch (...) {
            // Not committed: nothing of the batch is in the file, and the first is refused.
            outcome.refusal = std::current_exception();
            outcome.stored = 0;
            return;
        }
    }
}

void Table::FinishBatch() {
    if (!posting_->Started()) {
        return;
    }
    posting_->Wait();
    inBatch_ = 0;
    for (size_t i = 0; i < batch_->stored; ++i) {
        FinishHanded(handed_.front());
    }
    // A batch stores all its records, or refuses the first of those it did not store.
    if (batch_->refusal) {
        refusal_ = std::exchange(batch_->refusal, nullptr);
        refusalShown_ = false;
    }
}

void Table::ShowRefusal() {
    if (refusal_ && !refusalShown_) {
        refusalShown_ = true;
        RestoreRefused();
    }
}

// The record at the front of handed_, committed; told as Post tells it.
void Table::FinishHanded(Handed& record) {
    ++settledBehind_;
    const bool isPending = pendingIsHanded_ && handed_.size() == 1;
    std::optional<detail::Snapshot::RowBuilder> row = std::move(record.row);
    handed_.pop_front();
    storedBehind_ += row ? 1 : 0;
    if (isPending) {
        pendingIsHanded_ = false;
        FinishPost(row);
        return;
    }
    const int at = Stored();
    if (!row) {
        // The file took nothing: the row goes, and the rows behind it move up.
        Notify(TableChange::Kind::PendingDiscarded, at);
        if (current_ > at) {
            ChangeCurrent(current_ - 1);
        }
        return;
    }
    snapshot_.Append(*row);
    Notify(TableChange::Kind::RowStored, at);
}

// The refused record, the first of handed_, becomes the pending record again; what was posted or
// started after it goes, the last first, as if the caller had stopped at the refused record's post.
void Table::RestoreRefused() {
    const int refusedRow = Stored();
    const bool refusedIsPending = pendingIsHanded_ && handed_.size() == 1;
    if (state_ == TableState::Inserting && !pendingIsHanded_) {
        const int row = PendingRowIndex();
        pending_.clear();
        written_.clear();
        state_ = TableState::Browsing;
        Notify(TableChange::Kind::PendingDiscarded, row);
    }
    while (handed_.size() > 1) {
        handed_.pop_back();
        Notify(TableChange::Kind::PendingDiscarded, Stored() + int(handed_.size()));
    }
    Handed record = std::move(handed_.back());
    handed_.pop_back();
    pendingIsHanded_ = false;
    pending_ = std::move(record.values);
    written_ = std::move(record.written);
    modified_ = true;
    state_ = TableState::Inserting;
    if (refusedIsPending) {
        SetCurrent(refusedRow);
    } else {
        // Told even where the index stays: the row there is the pending record now.
        ChangeCurrent(refusedRow);
    }
}

bool Table::WaitBehind() noexcept {
    while (!refusal_ && !handed_.empty()) {
        if (!posting_->Started()) {
            StartBatch();
        }
        FinishBatch();
    }
    return !refusal_;
}

bool Table::TrySettle() noexcept {
    WaitBehind();
    ShowRefusal();
    return !refusal_;
}

bool Table::TrySettleDone() noexcept {
    if (!refusal_ && posting_ && posting_->Started() &&
        (posting_->Finished() || handed_.size() - inBatch_ >= size_t(kMostPerCommit))) {
        FinishBatch();
    }
    if (!refusal_ && posting_ && !posting_->Started()) {
        StartBatch();
    }
    ShowRefusal();
    return !refusal_;
}

void Table::Settle() {
    if (!TrySettle()) {
        std::rethrow_exception(std::exchange(refusal_, nullptr));
    }
}

void Table::SettleUnlessAppendedBehind() {
    // What was posted behind before it is settled only where the caller settles: a refusal
    // there takes this record with it.
    if (state_ == TableState::Inserting && !pendingIsHanded_ && !handed_.empty()) {
        return;
    }
    Settle();
}

void Table::DropBehind() noexcept {
    TrySettle();
    refusal_ = nullptr;
}

bool Table::PostingBehind() const {
    return !handed_.empty() || refusal_;
}

void Table::RefuseInsideTransaction(sqlite3* db) const {
    // Only a commit of the post's own puts the row in the file. Inside a transaction of the
    // caller's it would not: the caller could still roll the row back after the snapshot took
    // it, and the grid would show a row the file does not hold.
    if (sqlite::InTransaction(db)) {
        ThrowPrefixed(QString::fromUtf8(kInsideTransaction));
    }
}

void Table::PostPending() {
    sqlite3* db = connection_.Handle();
    RefuseInsideTransaction(db);
    InsertStatements& insert = InsertFor(db);
    // Until the commit, every failure leaves the file as it was and the record pending.
    sqlite::Transaction transaction(TransactionFor(db));
    const std::optional<detail::Snapshot::RowBuilder> row =
        StoreRecord(db, insert, pending_, written_, transaction);
    // What the file's triggers did besides is theirs, and is kept.
    if (transaction.TryCommit() != sqlite::kOk) {
        throw DatabaseError(sqlite::Error(db));
    }
    FinishPost(row);
}

void Table::FinishPost(const std::optional<detail::Snapshot::RowBuilder>& row) {
    if (!row) {
        // The file took nothing: there is no row to show or count.
        DiscardPending(Stored() - 1);
        return;
    }
    // Stored: from here on nothing may fail, or a later Post would store the row twice.
    snapshot_.Append(*row);
    pending_.clear();
    written_.clear();
    modified_ = false;
    state_ = TableState::Browsing;
    const int storedRow = Stored() - 1;
    Notify(TableChange::Kind::RowStored, storedRow);
    ChangeCurrent(storedRow);
}

sqlite::TransactionStatements& Table::TransactionFor(sqlite3* db) {
    if (!statements_->transaction.Ready()) {
        statements_->transaction =
            sqlite::TransactionStatements::TryPrepare(db, sqlite::TransactionKind::Immediate);
        if (!statements_->transaction.Ready()) {
            throw DatabaseError(sqlite::Error(db));
        }
    }
    return statements_->transaction;
}

Table::InsertStatements& Table::InsertFor(sqlite3* db) {
    auto [entry, made] = statements_->inserts.try_emplace(written_);
    InsertStatements& insert = entry->second;
    if (!made) {
        return insert;
    }
    const QString table = sqlite::QuoteIdentifier(tableName_);
    QStringList names;
    QStringList markers;
    std::vector<QString> reread;
    int rereadPicture = -1;
    for (size_t column = 0; column < fields_.size(); ++column) {
        if (written_[column]) {
            names.append(sqlite::QuoteIdentifier(fields_[column]->FieldName()));
            markers.append(QStringLiteral("?"));
        }
        // Bytes are stored as handed over; everything else is read back as the engine keeps
        // it (key, defaults, conversions by the column's type).
        if (!written_[column] || !fields_[column]->IsBlob()) {
            if (int(column) == pictureColumn_) {
                rereadPicture = int(reread.size());
            }
            reread.push_back(fields_[column]->FieldName());
            insert.rereadColumns.push_back(int(column));
        }
    }
    const QString sql = names.isEmpty()
                            ? QString(u"INSERT INTO "_s + table + u" DEFAULT VALUES"_s)
                            : QString(u"INSERT INTO "_s + table + u" ("_s + names.join(u',') +
                                      u") VALUES ("_s + markers.join(u',') + u')');
    insert.insert = sqlite::Statement::TryPrepare(db, sql);
    if (!insert.insert) {
        const DatabaseError error{sqlite::Error(db)};
        statements_->inserts.erase(entry);
        throw error;
    }
    if (hasRowid_ && !reread.empty()) {
        insert.reread =
            sqlite::Statement::TryPrepare(db, u"SELECT "_s + SelectList(reread, rereadPicture) +
                                                  u" FROM "_s + table + u" WHERE rowid = ?"_s);
    }
    return insert;
}

std::optional<qint64> Table::InsertRecord(sqlite3* db, InsertStatements& insert,
                                          const std::vector<QVariant>& values,
                                          const std::vector<bool>& written,
                                          sqlite::Transaction& transaction) {
    // Text and bytes are bound in place: the record keeps them until the statement ran.
    int parameter = 1;
    bool bound = true;
    for (size_t column = 0; bound && column < fields_.size(); ++column) {
        if (written[column]) {
            bound = insert.insert.TryBind(parameter++, values[column]) == sqlite::kOk;
        }
    }
    const bool stored = bound && transaction.TryBegin() == sqlite::kOk &&
                        insert.insert.TryStepToEnd() == sqlite::kDone;
    // The error is taken before the reset, which would report it again.
    const std::optional<DatabaseError> refused =
        stored ? std::nullopt : std::optional<DatabaseError>(DatabaseError(sqlite::Error(db)));
    insert.insert.Reset();
    if (refused) {
        throw *refused;
    }
    // A view's insert counts no changes whatever its triggers did; a table's counts the row.
    if (!isView_ && sqlite::Changes(db) == 0) {
        return std::nullopt;
    }
    return sqlite::LastInsertRowid(db);
}

std::optional<detail::Snapshot::RowBuilder>
Table::StoreRecord(sqlite3* db, InsertStatements& insert, const std::vector<QVariant>& values,
                   const std::vector<bool>& written, sqlite::Transaction& transaction) {
    const std::optional<qint64> rowid = InsertRecord(db, insert, values, written, transaction);
    std::optional<detail::Snapshot::RowBuilder> row;
    if (rowid) {
        row = ReadBack(insert, *rowid, values);
    }
    if (row) {
        RunPostHook(db, *rowid);
    }
    return row;
}

// Read back inside the post's transaction: the row as the engine keeps it (key, defaults,
// conversions by the column's type, what triggers did). The picture's bytes are not kept:
// they are in the file.
std::optional<detail::Snapshot::RowBuilder>
Table::ReadBack(InsertStatements& insert, qint64 rowid, const std::vector<QVariant>& values) const {
    sqlite::Statement& reread = insert.reread;
    const bool found =
        reread && reread.TryBind(1, rowid) == sqlite::kOk && reread.TryStep() == sqlite::kRow;
    if (reread && !found && hasRowid_ && !isView_) {
        // A trigger took the row away again.
        reread.Rewind();
        return std::nullopt;
    }
    detail::Snapshot::RowBuilder row;
    row.Start(rowid);
    size_t next = 0;
    int at = 0;
    for (int column = 0; column < int(fields_.size()); ++column) {
        const bool picture = column == pictureColumn_;
        if (found && next < insert.rereadColumns.size() && insert.rereadColumns[next] == column) {
            AddColumn(row, reread, at, picture);
            ++next;
            continue;
        }
        const QVariant& value = values[size_t(column)];
        if (picture && value.typeId() == QMetaType::QByteArray) {
            row.FileBytes(static_cast<const QByteArray*>(value.constData())->size());
        } else {
            row.Value(value);
        }
    }
    if (reread) {
        reread.Rewind();
    }
    return row;
}

void Table::RunPostHook(sqlite3* db, qint64 rowid) {
    if (!postHook_ || !hasRowid_) {
        return;
    }
    postHook_(db, rowid);
    // Only a failure that ends the whole transaction (a full disk, say) takes the row with it;
    // the post then fails as the engine says.
    if (!sqlite::InTransaction(db)) {
        throw DatabaseError(sqlite::Error(db));
    }
}

void Table::Cancel() {
    DropBehind();
    if (state_ == TableState::Inserting) {
        DiscardPending(Stored() - 1);
    }
}

void Table::DiscardPending(int newCurrent) {
    const int row = PendingRowIndex();
    pending_.clear();
    written_.clear();
    modified_ = false;
    state_ = TableState::Browsing;
    Notify(TableChange::Kind::PendingDiscarded, row);
    // Told even where the index stays: the row there is no longer the pending record.
    ChangeCurrent(std::clamp(newCurrent, Stored() > 0 ? 0 : -1, Stored() - 1));
}

void Table::Delete() {
    Settle();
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
        // Finding the row and deleting it are one statement: nobody changes the file between.
        statements_->deleteRow = sqlite::Statement::TryPrepare(
            db, u"DELETE FROM "_s + sqlite::QuoteIdentifier(tableName_) + u" WHERE "_s +
                    identity_->Where());
        if (!statements_->deleteRow) {
            throw DatabaseError(sqlite::Error(db));
        }
    }
    sqlite::Statement& statement = statements_->deleteRow;
    const bool ran = identity_->Bind(statement, snapshot_, current_) == sqlite::kOk &&
                     statement.TryStepToEnd() == sqlite::kDone;
    const std::optional<DatabaseError> refused =
        ran ? std::nullopt : std::optional<DatabaseError>(DatabaseError(sqlite::Error(db)));
    statement.Reset();
    if (refused) {
        throw *refused;
    }
    // No row is the record any more: others changed or deleted it since the snapshot was
    // read. The file stays as they left it, and the row stays as the snapshot saw it, as every
    // change by others does until the table is opened again. (A view's own triggers do its
    // deleting, which the engine does not count.)
    if (sqlite::Changes(db) == 0 && !isView_) {
        ThrowPrefixed(QString::fromUtf8(kRecordChanged));
    }
    const int row = current_;
    snapshot_.Erase(row);
    Notify(TableChange::Kind::RowRemoved, row);
    // Told even where the index stays: the following record moved up into it.
    ChangeCurrent(row < Stored() ? row : Stored() - 1);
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
    return PendingRowIndex() + (state_ == TableState::Inserting ? 1 : 0);
}

void Table::MoveTo(int row) {
    Settle();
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

Table::CellSource Table::CellAt(int row, int column) const {
    if (column < 0 || size_t(column) >= fields_.size()) {
        return {};
    }
    if (IsPendingRow(row)) {
        return {&pending_[size_t(column)], std::nullopt};
    }
    if (row >= Stored() && row < Stored() + int(handed_.size())) {
        return {&handed_[size_t(row - Stored())].values[size_t(column)], std::nullopt};
    }
    if (row < 0 || row >= Stored()) {
        return {};
    }
    return {nullptr, snapshot_.At(row, column)};
}

QVariant Table::Value(int row, int column) const {
    const CellSource cell = CellAt(row, column);
    if (cell.pending) {
        return *cell.pending;
    }
    if (!cell.stored) {
        return QVariant();
    }
    if (cell.stored->type != detail::Cell::Type::FileBytes) {
        return detail::ToVariant(*cell.stored);
    }
    QByteArray bytes;
    if (cell.stored->integer > 0 && !ReadPicture(row, cell.stored->integer, bytes)) {
        return QVariant();
    }
    return QVariant(bytes.isEmpty() ? QByteArray("") : bytes);
}

bool Table::HasBytes(int row, int column) const {
    const CellSource cell = CellAt(row, column);
    if (cell.stored) {
        switch (cell.stored->type) {
        case detail::Cell::Type::Null:
            return false;
        case detail::Cell::Type::Integer:
        case detail::Cell::Type::Float:
            return true;
        default:
            return cell.stored->integer > 0;
        }
    }
    if (!cell.pending || IsNullValue(*cell.pending)) {
        return false;
    }
    switch (cell.pending->typeId()) {
    case QMetaType::QByteArray:
        return !static_cast<const QByteArray*>(cell.pending->constData())->isEmpty();
    case QMetaType::QString:
        return !static_cast<const QString*>(cell.pending->constData())->isEmpty();
    default:
        return true;
    }
}

bool Table::IsNull(int row, int column) const {
    const CellSource cell = CellAt(row, column);
    if (cell.pending) {
        return IsNullValue(*cell.pending);
    }
    return !cell.stored || cell.stored->type == detail::Cell::Type::Null;
}

void Table::SaveBytes(int row, int column, QByteArray& stream) const {
    const CellSource cell = CellAt(row, column);
    QVariant value;
    if (cell.stored) {
        switch (cell.stored->type) {
        case detail::Cell::Type::FileBytes:
            if (cell.stored->integer > 0) {
                ReadPicture(row, cell.stored->integer, stream);
            }
            return;
        case detail::Cell::Type::Text:
        case detail::Cell::Type::Bytes:
            if (cell.stored->integer > 0) {
                stream.append(cell.stored->data, cell.stored->integer);
            }
            return;
        default:
            value = detail::ToVariant(*cell.stored);
        }
    } else if (cell.pending) {
        value = *cell.pending;
    }
    if (IsNullValue(value)) {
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

void Table::WritePending(int column, QVariant value) {
    // A record posted behind is settled first: stored, it takes no more values.
    SettleUnlessAppendedBehind();
    if (state_ != TableState::Inserting) {
        ThrowPrefixed(QString::fromUtf8(kNotEditing));
    }
    pending_[size_t(column)] = std::move(value);
    written_[size_t(column)] = true;
    modified_ = true;
    Notify(TableChange::Kind::ValueChanged, PendingRowIndex(), column);
}

void Table::SetCurrent(int row) {
    if (row != current_) {
        ChangeCurrent(row);
    }
}

void Table::ChangeCurrent(int row) {
    current_ = row;
    Notify(TableChange::Kind::CurrentChanged, row);
}

int Table::AddListener(Listener listener) {
    const int id = nextListenerId_++;
    listeners_.emplace(id, ListenerEntry{std::move(listener)});
    return id;
}

void Table::RemoveListener(int id) {
    const auto entry = listeners_.find(id);
    if (entry == listeners_.end()) {
        return;
    }
    if (telling_ > 0) {
        // The listener may be the one running: it is destroyed once the telling is over.
        entry->second.removed = true;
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
    ++telling_;
    const auto done = qScopeGuard([this] {
        if (--telling_ == 0 && removedWhileTelling_) {
            removedWhileTelling_ = false;
            std::erase_if(listeners_, [](const auto& entry) { return entry.second.removed; });
        }
    });
    for (auto& [id, entry] : listeners_) {
        if (id > last) {
            break;
        }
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
