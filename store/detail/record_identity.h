#pragma once

// Private to the store: which stored row is a record of the open table's snapshot.

#include "store/detail/snapshot.h"

#include <QString>
#include <vector>

namespace store::sqlite {
class Statement;
}

namespace store::detail {

// Finds a record of the snapshot in the file again, for whatever is done to it there.
//
// A record is recognised by every value the snapshot keeps of it; of a picture kept in the
// file only by its byte count, by that count. When the file holds no such row any more
// (deleted, changed, its picture gone or replaced by one of another size), no row is the
// record. Rows that agree in all of that cannot be told apart, and each of them counts as the
// record: one of them is taken, never two.
//
// How the row is looked up depends on the table's key:
// - Rowid: an INTEGER PRIMARY KEY is the rowid, which never moves: the row with the record's
//   rowid, when it still holds the record's values.
// - Values: a table with rowids but no such key, whose rowids a VACUUM may renumber: the row
//   with the record's rowid when it still holds the record's values, else the first row that
//   does.
// - NoRowid: a WITHOUT ROWID table, found by its primary key among the values.
// The whole decision is one SQL expression, so that it and the statement using it see one
// state of the file.
class RecordIdentity {
public:
    enum class Key { Rowid, Values, NoRowid };

    // columns: every column of the table in snapshot order; picture: the index of the one
    // kept as a byte count where it holds bytes, -1 when none is.
    RecordIdentity(const QString& table, const std::vector<QString>& columns, int picture, Key key);

    // An SQL expression for tables with rowids: the rowid of the row that is the record;
    // null when no row is.
    const QString& Rowid() const { return rowid_; }
    // An SQL condition true for the one row that is the record, and for no other.
    const QString& Where() const { return where_; }

    // Binds the parameters of Rowid() and Where() to the record at row of snapshot. The
    // snapshot's text and bytes are bound in place: they must outlive the statement's run.
    int Bind(sqlite::Statement& statement, const Snapshot& snapshot, int row) const;

private:
    int columns_;
    int picture_;
    QString rowid_;
    QString where_;
};

} // namespace store::detail
