#pragma once

// Private to the store: which stored row is a record of the open table's snapshot.

#include "store/snapshot.h"

#include <QString>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace store::detail {

// Finds a record of the snapshot in the file again, for whatever is done to it there.
//
// A record is found by its rowid and recognised by every value the snapshot keeps of it; of
// a picture kept in the file only by its byte count, by that count. When the file holds no
// such row any more (deleted, changed, its picture gone or replaced by one of another size),
// no row is the record. Rowids stay put in a table whose key is an INTEGER PRIMARY KEY; in
// any other table a VACUUM may renumber them, and it moves the schema cookie: once the
// cookie differs from the one seen at the open, the record is looked up by its values
// instead, and only a single match counts. The whole decision is one SQL expression, so
// that it and the statement using it see one state of the file.
class RecordIdentity {
public:
    // columns: every column of the table in snapshot order; picture: the index of the one
    // kept as a byte count where it holds bytes, -1 when none is. schemaVersion: the schema
    // cookie read together with the snapshot.
    RecordIdentity(const QString& table, const std::vector<QString>& columns, int picture,
                   bool rowidIsKey, int schemaVersion);

    // An SQL expression: the rowid of the row that is the record; null when no row is, or
    // when more than one row could be it (two rows that look alike cannot be told apart:
    // neither is taken).
    const QString& Rowid() const { return rowid_; }

    // Binds the parameters of Rowid() to the record at row of snapshot. The snapshot's text
    // and bytes are bound in place: they must outlive the statement's run.
    int Bind(sqlite3_stmt* statement, const Snapshot& snapshot, int row) const;

    // The schema cookie of the main database as the connection sees it now; -1 on failure.
    static int SchemaVersion(sqlite3* db);

private:
    int columns_;
    int picture_;
    bool rowidIsKey_;
    int schemaVersion_;
    QString rowid_;
};

} // namespace store::detail
