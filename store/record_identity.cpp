#include "store/record_identity.h"

#include "store/sqlite.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace store::detail {
namespace {

// Parameters: ?1 the rowid, then one per column in order, then the picture's byte count,
// then the schema cookie of the open.
QString Parameter(int number) {
    return u'?' + QString::number(number);
}

int BindCell(sqlite3_stmt* statement, int parameter, const Cell& cell) {
    switch (cell.type) {
    case Cell::Type::Integer:
        return sqlite3_bind_int64(statement, parameter, cell.integer);
    case Cell::Type::Float:
        return sqlite3_bind_double(statement, parameter, cell.real);
    case Cell::Type::Text:
        // The bytes as read: a text that is not valid UTF-8 still finds itself.
        return sqlite3_bind_text64(statement, parameter, cell.integer > 0 ? cell.data : "",
                                   sqlite3_uint64(cell.integer), SQLITE_STATIC, SQLITE_UTF8);
    case Cell::Type::Bytes:
        return cell.integer > 0 ? sqlite3_bind_blob64(statement, parameter, cell.data,
                                                      sqlite3_uint64(cell.integer), SQLITE_STATIC)
                                : sqlite3_bind_zeroblob(statement, parameter, 0);
    case Cell::Type::Null:
    case Cell::Type::FileBytes:
        break;
    }
    return sqlite3_bind_null(statement, parameter);
}

} // namespace

RecordIdentity::RecordIdentity(const QString& table, const std::vector<QString>& columns,
                               int picture, bool rowidIsKey, int schemaVersion)
    : columns_(int(columns.size())), picture_(picture), rowidIsKey_(rowidIsKey),
      schemaVersion_(schemaVersion) {
    QStringList terms;
    for (int column = 0; column < columns_; ++column) {
        const QString name = sqlite::QuoteIdentifier(columns[size_t(column)]);
        // The kept value exactly, whatever collation the column declares.
        const QString same = name + u" IS "_s + Parameter(column + 2) + u" COLLATE BINARY"_s;
        if (column != picture_) {
            terms.append(same);
            continue;
        }
        // Bytes kept only by their count, or else the kept value.
        const QString size = Parameter(columns_ + 2);
        terms.append(u"(typeof("_s + name + u") = 'blob' AND length("_s + name + u") = "_s + size +
                     u" OR "_s + size + u" IS NULL AND "_s + same + u')');
    }
    const QString where = terms.join(u" AND "_s);
    const QString from = u" FROM "_s + sqlite::QuoteIdentifier(table) + u" WHERE "_s;
    const QString atRowid = u"(SELECT rowid"_s + from + u"rowid = ?1 AND "_s + where + u')';
    if (rowidIsKey) {
        rowid_ = atRowid;
        return;
    }
    const QString matches = u"(SELECT rowid AS found"_s + from + where + u" LIMIT 2)"_s;
    const QString byValues =
        u"(SELECT CASE WHEN count(*) = 1 THEN max(found) END FROM "_s + matches + u')';
    // Only the branch taken is run: while the cookie holds, finding the record costs one
    // lookup by rowid.
    rowid_ = u"CASE WHEN (SELECT schema_version FROM pragma_schema_version) = "_s +
             Parameter(columns_ + 3) + u" THEN "_s + atRowid + u" ELSE "_s + byValues + u" END"_s;
}

int RecordIdentity::Bind(sqlite3_stmt* statement, const Snapshot& snapshot, int row) const {
    int rc = sqlite3_bind_int64(statement, 1, snapshot.Rowid(row));
    for (int column = 0; rc == SQLITE_OK && column < columns_; ++column) {
        const Cell cell = snapshot.At(row, column);
        rc = BindCell(statement, column + 2, cell);
        if (rc == SQLITE_OK && column == picture_) {
            rc = cell.type == Cell::Type::FileBytes
                     ? sqlite3_bind_int64(statement, columns_ + 2, cell.integer)
                     : sqlite3_bind_null(statement, columns_ + 2);
        }
    }
    if (rc == SQLITE_OK && !rowidIsKey_) {
        rc = sqlite3_bind_int(statement, columns_ + 3, schemaVersion_);
    }
    return rc;
}

int RecordIdentity::SchemaVersion(sqlite3* db) {
    const sqlite::Statement statement = sqlite::Statement::TryPrepare(db, "PRAGMA schema_version");
    return statement && sqlite3_step(statement.Get()) == SQLITE_ROW
               ? sqlite3_column_int(statement.Get(), 0)
               : -1;
}

} // namespace store::detail
