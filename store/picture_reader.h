#pragma once

// Private to the store: a stored record's picture, read from the file when asked.

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

struct sqlite3;

namespace store::detail {

// Reads the picture column of stored records from the file, from the asked record only.
//
// A record is found by its rowid and recognised by every other value the snapshot keeps of it
// and by its picture's byte count: when the file holds no such row any more (deleted, changed,
// its picture gone or replaced by one of another size), the record counts as holding no
// picture. Rowids stay put in a table whose key is an INTEGER PRIMARY KEY; in any other table a
// VACUUM may renumber them, and it moves the schema cookie: once the cookie differs from the
// one seen at the open, the record is looked up by its values instead and only a single match
// counts. Each read runs in one read transaction, so the checks and the bytes read agree.
class PictureReader {
public:
    // columns: every column of the table in snapshot order; picture: the index of the one read
    // here. schemaVersion: the schema cookie read together with the snapshot.
    PictureReader(sqlite3* db, const QString& table, std::vector<QString> columns, int picture,
                  bool rowidIsKey, int schemaVersion);
    ~PictureReader();
    PictureReader(const PictureReader&) = delete;
    PictureReader& operator=(const PictureReader&) = delete;

    // Appends the record's picture of `size` bytes to stream. kept: the snapshot's value of
    // every column (the picture's slot is not looked at). False, with stream unchanged, when
    // the file no longer holds that record with such a picture, or the engine fails.
    bool Read(qint64 rowid, const std::vector<QVariant>& kept, qint64 size, QByteArray& stream);

    // The schema cookie of the main database as the connection sees it now; -1 on failure.
    static int SchemaVersion(sqlite3* db);

private:
    struct Statements;
    bool FindRow(qint64& rowid, const std::vector<QVariant>& kept, qint64 size);

    sqlite3* db_;
    QString table_;
    std::vector<QString> columns_;
    int picture_;
    bool rowidIsKey_;
    int schemaVersion_;
    std::unique_ptr<Statements> statements_;
};

} // namespace store::detail
