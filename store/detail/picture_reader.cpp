/*
 * Appends a picture's bytes from the database file to a caller's stream. Read has FindRow turn a
 * snapshot row into the rowid the file holds now, then opens that cell as a blob and copies it
 * out.
 */
#include "store/detail/picture_reader.h"

#include "store/detail/record_identity.h"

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
    // A SELECT without FROM yields a row even when no record matches, so a null value is what
    // means not found.
    const bool found = identity_.Bind(find_, snapshot, row) == sqlite::kOk &&
                       find_.TryStep() == sqlite::kRow && !find_.IsNull(0);
    if (found) {
        rowid = find_.Int64(0);
    }
    find_.Reset();
    return found;
}

bool PictureReader::Read(const Snapshot& snapshot, int row, qint64 size, QByteArray& stream) {
    sqlite::Transaction transaction(db_, sqlite::TransactionKind::Read);
    transaction.TryBegin();
    qint64 rowid = 0;
    if (!FindRow(snapshot, row, rowid)) {
        return false;
    }
    sqlite::Blob blob;
    // A count equal to the blob's own also keeps the int cast below in range.
    if (blob.TryOpen(db_, table_.constData(), column_.constData(), rowid) != sqlite::kOk ||
        blob.Bytes() != size) {
        return false;
    }
    // Straight into the stream: no copy of the picture in between.
    const qsizetype at = stream.size();
    stream.resize(at + size);
    if (blob.TryRead(stream.data() + at, int(size), 0) != sqlite::kOk) {
        // A failed read leaves the stream at its old length: 10 bytes grown to 14 go back to 10.
        stream.resize(at);
        return false;
    }
    return true;
}

} // namespace store::detail
