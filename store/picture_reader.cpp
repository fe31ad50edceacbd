#include "store/picture_reader.h"

#include "store/sqlite_util.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace store::detail {
namespace {

struct BlobCloser {
    void operator()(sqlite3_blob* blob) const { sqlite3_blob_close(blob); }
};
using Blob = std::unique_ptr<sqlite3_blob, BlobCloser>;

} // namespace

struct PictureReader::Statements {
    Statement check;  // the row at ?1 is the record
    Statement lookup; // the rows that are the record, by their values
    Statement schemaVersion;
};

PictureReader::PictureReader(sqlite3* db, const QString& table, std::vector<QString> columns,
                             int picture, bool rowidIsKey, int schemaVersion)
    : db_(db), table_(table), columns_(std::move(columns)), picture_(picture),
      rowidIsKey_(rowidIsKey), schemaVersion_(schemaVersion) {}

PictureReader::~PictureReader() = default;

int PictureReader::SchemaVersion(sqlite3* db) {
    Statement statement = Prepare(db, u"PRAGMA schema_version"_s);
    return statement && sqlite3_step(statement.get()) == SQLITE_ROW
               ? sqlite3_column_int(statement.get(), 0)
               : -1;
}

// Parameters: ?1 the rowid, then one per column in order (the picture's slot unused), then the
// picture's byte count.
bool PictureReader::FindRow(qint64& rowid, const std::vector<QVariant>& kept, qint64 size) {
    if (!statements_) {
        QStringList terms;
        for (int column = 0; column < int(columns_.size()); ++column) {
            if (column != picture_) {
                // The kept value exactly, whatever collation the column declares.
                terms.append(QuoteIdentifier(columns_[size_t(column)]) + u" IS ?"_s +
                             QString::number(column + 2) + u" COLLATE BINARY"_s);
            }
        }
        const QString picture = QuoteIdentifier(columns_[size_t(picture_)]);
        terms.append(u"typeof("_s + picture + u") = 'blob'"_s);
        terms.append(u"length("_s + picture + u") = ?"_s + QString::number(columns_.size() + 2));
        const QString where = terms.join(u" AND "_s);
        const QString from = u" FROM "_s + QuoteIdentifier(table_) + u" WHERE "_s;
        auto statements = std::make_unique<Statements>();
        statements->check = Prepare(db_, u"SELECT 1"_s + from + u"rowid = ?1 AND "_s + where);
        statements->lookup = Prepare(db_, u"SELECT rowid"_s + from + where + u" LIMIT 2"_s);
        statements->schemaVersion = Prepare(db_, u"PRAGMA schema_version"_s);
        if (!statements->check || !statements->lookup || !statements->schemaVersion) {
            return false; // the columns are gone: try again on the next read
        }
        statements_ = std::move(statements);
    }

    bool trustRowid = rowidIsKey_;
    if (!trustRowid) {
        sqlite3_stmt* version = statements_->schemaVersion.get();
        trustRowid =
            sqlite3_step(version) == SQLITE_ROW && sqlite3_column_int(version, 0) == schemaVersion_;
        sqlite3_reset(version);
    }
    sqlite3_stmt* statement = trustRowid ? statements_->check.get() : statements_->lookup.get();
    bool bound = sqlite3_bind_int64(statement, 1, rowid) == SQLITE_OK;
    for (int column = 0; bound && column < int(columns_.size()); ++column) {
        if (column != picture_) {
            bound = Bind(statement, column + 2, kept[size_t(column)]) == SQLITE_OK;
        }
    }
    bound = bound && sqlite3_bind_int64(statement, int(columns_.size()) + 2, size) == SQLITE_OK;
    int matches = 0;
    qint64 found = rowid;
    while (bound && sqlite3_step(statement) == SQLITE_ROW) {
        ++matches;
        if (!trustRowid) {
            found = sqlite3_column_int64(statement, 0);
        }
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    // Two rows that look alike cannot be told apart: neither is taken.
    if (matches != 1) {
        return false;
    }
    rowid = found;
    return true;
}

bool PictureReader::Read(qint64 rowid, const std::vector<QVariant>& kept, qint64 size,
                         QByteArray& stream) {
    const ReadTransaction transaction(db_);
    if (!FindRow(rowid, kept, size)) {
        return false;
    }
    const QByteArray table = table_.toUtf8();
    const QByteArray column = columns_[size_t(picture_)].toUtf8();
    sqlite3_blob* raw = nullptr;
    const int opened =
        sqlite3_blob_open(db_, "main", table.constData(), column.constData(), rowid, 0, &raw);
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
