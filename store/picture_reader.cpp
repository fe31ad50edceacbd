#include "store/picture_reader.h"

#include "store/record_identity.h"

using namespace Qt::StringLiterals;

namespace store::detail {
namespace {

struct BlobCloser {
    void operator()(sqlite3_blob* blob) const { sqlite3_blob_close(blob); }
};
using Blob = std::unique_ptr<sqlite3_blob, BlobCloser>;

} // namespace

PictureReader::PictureReader(sqlite3* db, const QString& table, const QString& column,
                             const RecordIdentity& identity)
    : db_(db), table_(table.toUtf8()), column_(column.toUtf8()), identity_(identity) {}

bool PictureReader::FindRow(const Snapshot& snapshot, int row, qint64& rowid) {
    if (!find_) {
        find_ = Prepare(db_, u"SELECT "_s + identity_.Rowid());
        if (!find_) {
            return false; // the columns are gone: try again on the next read
        }
    }
    sqlite3_stmt* statement = find_.get();
    const bool found = identity_.Bind(statement, snapshot, row) == SQLITE_OK &&
                       sqlite3_step(statement) == SQLITE_ROW &&
                       sqlite3_column_type(statement, 0) != SQLITE_NULL;
    if (found) {
        rowid = sqlite3_column_int64(statement, 0);
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return found;
}

bool PictureReader::Read(const Snapshot& snapshot, int row, qint64 size, QByteArray& stream) {
    const ReadTransaction transaction(db_);
    qint64 rowid = 0;
    if (!FindRow(snapshot, row, rowid)) {
        return false;
    }
    sqlite3_blob* raw = nullptr;
    const int opened =
        sqlite3_blob_open(db_, "main", table_.constData(), column_.constData(), rowid, 0, &raw);
    const Blob blob(raw);
    if (opened != SQLITE_OK || sqlite3_blob_bytes(raw) != size) {
        return false;
    }
    // Straight into the stream: no copy of the picture in between.
    const qsizetype at = stream.size();
    stream.resize(at + size);
    if (sqlite3_blob_read(raw, stream.data() + at, int(size), 0) != SQLITE_OK) {
        stream.resize(at);
        return false;
    }
    return true;
}

} // namespace store::detail
