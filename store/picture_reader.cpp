/*
 * Appends a stored record's picture to a byte array straight from the database. Read starts a read
 * transaction, has FindRow turn the snapshot row into a current rowid, and reads the blob there; a
 * failed step gives false and leaves the array's contents as they were.
 */
#include "store/picture_reader.h"

#include "store/record_identity.h"

using namespace Qt::StringLiterals;

namespace store::detail {

PictureReader::PictureReader(sqlite3* db, const QString& table, const QString& column,
                             const RecordIdentity& identity)
    : db_(db), table_(table.toUtf8()), column_(column.toUtf8()), identity_(identity) {}

bool PictureReader::FindRow(const Snapshot& snapshot, int row, qint64& rowid) {
    if (!find_) {
        find_ = sqlite::Statement::TryPrepare(db_, u"SELECT "_s + identity_.Rowid());
        if (!find_) {
            return false; // the columns are gone: try again on the next read
        }
    }
    sqlite3_stmt* statement = find_.Get();
    const bool found = identity_.Bind(statement, snapshot, row) == SQLITE_OK &&
                       sqlite3_step(statement) == SQLITE_ROW &&
                       sqlite3_column_type(statement, 0) != SQLITE_NULL;
    if (found) {
        rowid = sqlite3_column_int64(statement, 0);
    }
    // A SELECT left on its row would keep its read going after the transaction's end.
    find_.Reset();
    return found;
}

bool PictureReader::Read(const Snapshot& snapshot, int row, qint64 size, QByteArray& stream) {
    // Declared before the blob, so the blob is destroyed before the rollback that ends the read.
    sqlite::Transaction transaction(db_, sqlite::TransactionKind::Read);
    transaction.TryBegin();
    qint64 rowid = 0;
    if (!FindRow(snapshot, row, rowid)) {
        return false;
    }
    sqlite::Blob blob;
    if (blob.TryOpen(db_, table_.constData(), column_.constData(), rowid) != SQLITE_OK ||
        blob.Bytes() != size) {
        return false;
    }
    // Straight into the stream: no copy of the picture in between.
    const qsizetype at = stream.size();
    // With 10 bytes present and a size of 4, the array grows to 14 and the picture starts at
    // offset 10; a failed read cuts it back to 10.
    stream.resize(at + size);
    if (blob.TryRead(stream.data() + at, int(size), 0) != SQLITE_OK) {
        stream.resize(at);
        return false;
    }
    return true;
}

} // namespace store::detail
