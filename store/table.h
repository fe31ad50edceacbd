#pragma once

#include "store/detail/snapshot.h"
#include "store/field.h"

#include <QString>
#include <QVariant>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;

namespace store {

class Connection;
class DatabaseError;
namespace detail {
class PictureReader;
class PostingThread;
class RecordIdentity;
} // namespace detail
namespace sqlite {
class Transaction;
struct TransactionStatements;
} // namespace sqlite

enum class TableState { Closed, Browsing, Inserting };

// What changed in a Table, for views that follow it (the grid model). Rows are 0-based
// indexes into the snapshot; the pending record, while there is one, is the row just behind
// the last stored row.
struct TableChange {
    enum class Kind {
        Opened,           // snapshot and fields made: rebuild everything
        Closed,           // snapshot and fields gone: no rows, no columns
        RowInserted,      // row: the pending record appeared (Append)
        RowStored,        // row: the pending record became a stored row (same index)
        RowRemoved,       // row: a stored row was deleted
        PendingDiscarded, // row: the pending record vanished without being stored
        ValueChanged,     // row, column: a field of the pending record was written
        CurrentChanged,   // row: the current record moved (-1: none)
    };
    Kind kind;
    int row = -1;
    int column = -1;
};

// The catalogue table over one connection: a static snapshot of every row read when the
// table opens, plus at most one pending record between Append and Post. Changes by others
// are not seen until the table is closed and opened again.
//
// The snapshot keeps every value but the pictures: of column foto it keeps whether it holds
// bytes and how many, and reads them from the file when asked, from that same record only
// (see PictureReader); a record the file no longer holds as it was counts as holding no
// picture. Views and tables without a rowid keep their pictures in the snapshot.
//
// Refusals are DatabaseError; those of the table itself carry the component name first
// ("ADOTable1: ..."), the engine's own refusals come unprefixed with the engine's text and code.
// The connection must outlive the table; closing the connection closes the table.
class Table {
public:
    using ErrorReporter = std::function<void(const std::exception&)>;
    using Listener = std::function<void(const TableChange&)>;
    // Runs inside the transaction of each post into a table with rowids, once the row is in
    // and before it is committed, with the engine handle and the new row's rowid: what it
    // writes is committed together with the row or not at all. It must not throw; a statement
    // of its own that fails leaves the post as it would have been without it.
    using PostHook = std::function<void(sqlite3* db, qint64 rowid)>;

    explicit Table(Connection& connection, QString componentName = QStringLiteral("ADOTable1"),
                   QString tableName = QStringLiteral("katalog"));
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // Opening opens the connection first when closed; throws OleException with the engine's
    // message when the file or the table cannot be opened (the table then stays closed).
    // Closing discards a pending record. Setting the current value again does nothing.
    void SetActive(bool active);
    bool Active() const { return state_ != TableState::Closed; }
    TableState State() const { return state_; }
    // False while closed, and when the engine cannot write the file or the table.
    bool CanModify() const;

    // Starts a pending record behind the last row. A modified pending record is posted
    // first (its refusal propagates and nothing starts); an unmodified one is discarded.
    void Append();
    // Hands the written fields of the pending record to the engine, in a transaction of its own
    // that it commits before the snapshot takes the row: inside a transaction that is open on
    // the handle it is refused ("Cannot post inside a transaction that is still open",
    // prefixed), since that transaction could still be rolled back. On refusal the record
    // stays pending with all its values and the engine's message is raised. A record the file
    // does not hold once the post's statement ran (a trigger of the file ignored it with
    // RAISE(IGNORE), or removed it) is no stored row: the post ends without error, the pending
    // record is discarded (PendingDiscarded, never RowStored) and no post hook runs for it.
    void Post();
    // Post with the engine's work (the same insert, read back, post hook and commit) on a thread
    // of the table's own, so that the caller goes on meanwhile: a harvest fetches and shows its
    // next row while the last one's commit waits on the disk. The record stays the pending
    // record, its values as they were, until it is settled: by Settle, TrySettle, TrySettleDone,
    // or any call that changes the table (AppendBehind aside), which settles it first. Settled,
    // it is stored as by Post, or it stays pending and the engine's refusal is raised (once) by
    // the call that settled it. Inside a transaction open on the handle it is refused as Post is.
    void PostBehind();
    // Append for a caller that posts behind: the record posted behind is not waited for, and
    // goes on being stored, as a row of its own between the stored rows and the new pending
    // record. The records posted behind this way are stored in the order posted, several in one
    // transaction when they come faster than the disk commits, each committed before it counts
    // as stored. Where one of them is refused, those before it are stored, it becomes the
    // pending record again with its values, and those after it and the new pending record are
    // discarded, as if nothing had been appended after it; the refusal is raised by the call
    // that settles. Without a record posted behind under way it is Append.
    void AppendBehind();
    // Settles the posts behind, if any are under way or refused: waits for them, and raises a
    // refusal.
    void Settle();
    // Settles the posts behind without raising: false when one was refused, the refusal then kept
    // for the next call that settles.
    bool TrySettle() noexcept;
    // TrySettle without waiting: settles what the table's thread has finished, hands it what
    // waits, and waits only when more records wait than a transaction should take.
    bool TrySettleDone() noexcept;
    // For a view of the table while a caller posts behind (a progress display): waits until the
    // records posted behind are stored, or one is refused, and tells of those stored. A refusal
    // changes nothing yet: the caller's own call that settles takes it in, where its record
    // becomes the pending one again, as AppendBehind says.
    bool WaitBehind() noexcept;
    // Whether a post behind waits to be settled.
    bool PostingBehind() const;
    // How many records posted behind were settled as stored, or as taken by nobody (see Post),
    // since the table was made; a refused one is not.
    qint64 SettledBehind() const { return settledBehind_; }
    // Of those, how many were stored.
    qint64 StoredBehind() const { return storedBehind_; }
    // The most records posted behind that one transaction stores; more waiting make the poster
    // wait for the disk (TrySettleDone), since they hold their pictures in memory until stored.
    static constexpr int kMostPerCommit = 64;
    // Discards the pending record, if any (Escape in the grid); a refused post behind is
    // discarded with it.
    void Cancel();
    // Discards the pending record, or deletes the current stored row from the engine at once;
    // the following row becomes current (the preceding one after the last row). The row is
    // deleted only where the file still holds it as the snapshot saw it (see RecordIdentity);
    // of rows that cannot be told apart, exactly one goes. A record that others deleted or
    // changed meanwhile raises "Record not deleted: ..." (prefixed): the file stays as they
    // left it, and the row stays in the snapshot, current, until the table is opened again.
    void Delete();

    // Case-insensitive lookup; throws "Field '%s' not found" (prefixed) when absent or closed.
    Field& FieldByName(const QString& name);
    // nullptr when absent or closed.
    Field* FindField(const QString& name);
    int FieldCount() const { return int(fields_.size()); }
    Field& Fields(int index) { return *fields_.at(size_t(index)); }
    const Field& Fields(int index) const { return *fields_.at(size_t(index)); }

    // Stored rows of the snapshot, the records posted behind still being stored (see
    // AppendBehind), and one while a record is pending.
    int RecordCount() const;
    // Index of the current record, -1 when there is none.
    int CurrentRow() const { return current_; }
    bool HasCurrentRecord() const { return current_ >= 0; }
    // Moves the current record as the grid does. Leaving a pending record stores it when
    // modified (its refusal propagates and the record stays pending and current) and discards
    // it when not. Rows out of range are clamped; nothing happens while closed.
    void MoveTo(int row);
    // A cell of the snapshot or of the pending record; null stays distinguishable from empty
    // text; blobs come as QByteArray. A stored picture is read from the file on each call
    // (null when the file no longer holds it).
    QVariant Value(int row, int column) const;
    // The engine's rowid of a stored row of the snapshot; 0 for the pending row, a row out of
    // range, and tables and views without rowids.
    qint64 Rowid(int row) const;
    // Whether a cell holds bytes (or any non-empty value), as the snapshot saw it: the grid
    // upper-cases its blob placeholder then. Reads nothing from the file.
    bool HasBytes(int row, int column) const;
    bool IsPendingRow(int row) const {
        return state_ == TableState::Inserting && row == PendingRowIndex();
    }
    // Whether the pending record has been written since Append.
    bool Modified() const { return modified_; }

    // Where the one error that the table reports itself goes (a picture load with no current
    // record). Without a reporter it is thrown.
    void SetErrorReporter(ErrorReporter reporter) { reporter_ = std::move(reporter); }

    // One hook at a time; an empty one removes it.
    void SetPostHook(PostHook hook) { postHook_ = std::move(hook); }
    // The engine handle of the connection while it is open, else nullptr. For the store's own
    // classes.
    sqlite3* Handle() const;

    // Change notifications; listeners are called after the change, in the order added.
    int AddListener(Listener listener);
    void RemoveListener(int id);

private:
    friend class Field;
    struct Statements;
    struct InsertStatements;
    struct Layout;
    // A cell of the pending record or of the snapshot: one of the two is set, neither for a
    // row or column outside the table.
    struct CellSource {
        const QVariant* pending = nullptr;
        std::optional<detail::Cell> stored;
    };
    struct ListenerEntry {
        Listener listener;
        bool removed = false; // while telling: erased once every listener has been told
    };

    // Opening, step by step: the columns as fields, the rows, then both taken over at once.
    void Open();
    Layout ReadLayout(sqlite3* db);
    detail::Snapshot ReadRows(sqlite3* db, const Layout& layout) const;
    void Adopt(sqlite3* db, Layout layout, detail::Snapshot snapshot);
    void Close();
    // A record posted behind, from its post until it is settled.
    struct Handed {
        std::vector<QVariant> values;
        std::vector<bool> written;
        InsertStatements* insert = nullptr;
        std::optional<detail::Snapshot::RowBuilder> row; // once stored; none: the file took nothing
    };
    // What the table's thread made of the records it was handed at once.
    struct BatchOutcome;
    // Append's end: the new pending record behind the last row, current.
    void StartPending();
    // Posting, step by step, in one write transaction: insert, read back, the post hook, commit.
    void PostPending();
    void RefuseInsideTransaction(sqlite3* db) const;
    sqlite::TransactionStatements& TransactionFor(sqlite3* db);
    InsertStatements& InsertFor(sqlite3* db);
    // The new row's rowid; nullopt when the statement stored no row.
    std::optional<qint64> InsertRecord(sqlite3* db, InsertStatements& insert,
                                       const std::vector<QVariant>& values,
                                       const std::vector<bool>& written,
                                       sqlite::Transaction& transaction);
    // A post's engine work inside `transaction`: the insert, the read-back and the post hook. The
    // row as the file holds it; none when the file took nothing.
    std::optional<detail::Snapshot::RowBuilder> StoreRecord(sqlite3* db, InsertStatements& insert,
                                                            const std::vector<QVariant>& values,
                                                            const std::vector<bool>& written,
                                                            sqlite::Transaction& transaction);
    // Empty when the file does not hold the row (a table with rowids only).
    std::optional<detail::Snapshot::RowBuilder> ReadBack(InsertStatements& insert, qint64 rowid,
                                                         const std::vector<QVariant>& values) const;
    void RunPostHook(sqlite3* db, qint64 rowid);
    void DiscardPending(int newCurrent);
    // The end of every post: the record becomes the stored row `row`.
    void FinishPost(const std::optional<detail::Snapshot::RowBuilder>& row);
    // On the posting thread: the engine's work of a post for each of `records`, in one
    // transaction, the earlier ones again in a transaction of their own where a later one's
    // failure took the whole transaction with it.
    void StoreBatch(sqlite3* db, const std::vector<Handed*>& records,
                    sqlite::TransactionStatements& statements, BatchOutcome& outcome) noexcept;
    // Hands the records that wait to the table's thread, when it has none.
    void StartBatch();
    // Takes in what the table's thread finished: stored rows, and a refusal.
    void FinishBatch();
    void FinishHanded(Handed& record);
    void RestoreRefused();
    // A refusal that FinishBatch took in, shown: its record pending again (once).
    void ShowRefusal();
    // Settles without raising, and drops a refusal: for calls that discard the record anyway.
    void DropBehind() noexcept;
    // Settles first, unless the pending record is one that AppendBehind started while records
    // posted behind are still being stored.
    void SettleUnlessAppendedBehind();
    int PendingRowIndex() const {
        return Stored() + int(handed_.size()) - (pendingIsHanded_ ? 1 : 0);
    }
    // Moves the current record, telling the listeners when the index changes.
    void SetCurrent(int row);
    // Tells the listeners even when the index stays: the record at it is another one.
    void ChangeCurrent(int row);
    void Notify(TableChange::Kind kind, int row = -1, int column = -1);
    [[noreturn]] void ThrowPrefixed(const QString& message) const;
    void Report(const DatabaseError& error);
    QString Prefixed(const QString& message) const;
    int Stored() const { return snapshot_.Size(); }
    void WritePending(int column, QVariant value);
    CellSource CellAt(int row, int column) const;
    bool IsNull(int row, int column) const;
    // Appends a cell's bytes (text as UTF-8) to stream; null adds nothing.
    void SaveBytes(int row, int column, QByteArray& stream) const;
    bool ReadPicture(int row, qint64 size, QByteArray& stream) const;

    Connection& connection_;
    QString componentName_;
    QString tableName_;
    TableState state_ = TableState::Closed;
    std::vector<std::unique_ptr<Field>> fields_;
    detail::Snapshot snapshot_;
    int current_ = -1;
    bool hasRowid_ = true;
    bool readOnly_ = false;
    bool isView_ = false;
    int pictureColumn_ = -1; // the column read from the file, -1 when none is
    std::unique_ptr<detail::RecordIdentity> identity_;
    std::unique_ptr<detail::PictureReader> pictures_; // uses identity_

    std::vector<QVariant> pending_;
    std::vector<bool> written_;
    bool modified_ = false;

    std::unique_ptr<Statements> statements_;
    // The records posted behind and not yet settled, in the order posted: rows Stored() on. The
    // last is the pending record itself until AppendBehind starts another.
    std::deque<Handed> handed_;
    bool pendingIsHanded_ = false;
    size_t inBatch_ = 0; // how many of handed_, from the first, the table's thread has
    std::unique_ptr<BatchOutcome> batch_;
    std::exception_ptr refusal_; // of a post behind, kept until a call that settles raises it
    bool refusalShown_ = true;   // its record made the pending one again
    qint64 settledBehind_ = 0;
    qint64 storedBehind_ = 0;
    ErrorReporter reporter_;
    PostHook postHook_;
    std::map<int, ListenerEntry> listeners_;
    int nextListenerId_ = 1;
    int telling_ = 0; // depth of Notify calls under way
    bool removedWhileTelling_ = false;
    // Made on the first post behind; last, so that it ends first.
    std::unique_ptr<detail::PostingThread> posting_;
};

} // namespace store
