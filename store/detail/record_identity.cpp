#include "store/detail/record_identity.h"

#include "store/sqlite.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace store::detail {
namespace {

// Parameters: ?1 the rowid, then one per column in order, then the picture's byte count.
QString Parameter(int number) {
    return u'?' + QString::number(number);
}

int BindCell(sqlite::Statement& statement, int parameter, const Cell& cell) {
    switch (cell.type) {
    case Cell::Type::Integer:
        return statement.TryBind(parameter, cell.integer);
    case Cell::Type::Float:
        return statement.TryBindDouble(parameter, cell.real);
    case Cell::Type::Text:
        // The bytes as read: a text that is not valid UTF-8 still finds itself.
        return statement.TryBindText(
            parameter, cell.integer > 0 ? std::string_view(cell.data, size_t(cell.integer)) : "");
    case Cell::Type::Bytes:
        return statement.TryBindBlob(parameter, cell.data, cell.integer);
    case Cell::Type::Null:
    case Cell::Type::FileBytes:
        break;
    }
    return statement.TryBindNull(parameter);
}

} // namespace

RecordIdentity::RecordIdentity(const QString& table, const std::vector<QString>& columns,
                               int picture, Key key)
    : columns_(int(columns.size())), picture_(picture) {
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
    const QString values = terms.join(u" AND "_s);
    if (key == Key::NoRowid) {
        // The primary key is among the values, so at most one row holds them all.
        where_ = values;
        return;
    }
    const QString from = u" FROM "_s + sqlite::QuoteIdentifier(table) + u" WHERE "_s;
    const QString atRowid = u"(SELECT rowid"_s + from + u"rowid = ?1 AND "_s + values + u')';
    if (key == Key::Rowid) {
        rowid_ = atRowid;
    } else {
        // The second lookup runs only when the first finds nothing.
        rowid_ = u"coalesce("_s + atRowid + u", (SELECT rowid"_s + from + values +
                 u" ORDER BY rowid LIMIT 1))"_s;
    }
    where_ = u"rowid = "_s + rowid_;
}

int RecordIdentity::Bind(sqlite::Statement& statement, const Snapshot& snapshot, int row) const {
    int rc = statement.TryBind(1, snapshot.Rowid(row));
    for (int column = 0; rc == sqlite::kOk && column < columns_; ++column) {
        const Cell cell = snapshot.At(row, column);
        rc = BindCell(statement, column + 2, cell);
        if (rc == sqlite::kOk && column == picture_) {
            rc = cell.type == Cell::Type::FileBytes ? statement.TryBind(columns_ + 2, cell.integer)
                                                    : statement.TryBindNull(columns_ + 2);
        }
    }
    return rc;
}

} // namespace store::detail
