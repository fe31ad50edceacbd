#pragma once

// Private to the store: a stored record's picture, read from the file when asked.

#include "store/sqlite.h"

#include <QByteArray>
#include <QString>

namespace store::detail {

class RecordIdentity;
class Snapshot;

// Reads the picture column of stored records from the file, from the asked record only, as
// its RecordIdentity finds it: when no row is that record any more, the record counts as
// holding no picture. Each read runs in one read transaction, so the check and the bytes
// read agree.
class PictureReader {
public:
    // The identity must outlive the reader.
    PictureReader(sqlite3* db, const QString& table, const QString& column,
                  const RecordIdentity& identity);
    PictureReader(const PictureReader&) = delete;
    PictureReader& operator=(const PictureReader&) = delete;

    // Appends the picture of `size` bytes of the record at row of snapshot to stream. False,
    // with stream unchanged, when the file no longer holds that record with such a picture,
    // or the engine fails.
    bool Read(const Snapshot& snapshot, int row, qint64 size, QByteArray& stream);

private:
    bool FindRow(const Snapshot& snapshot, int row, qint64& rowid);

    sqlite3* db_;
    QByteArray table_;
    QByteArray column_;
    const RecordIdentity& identity_;
    sqlite::Statement find_;
};

} // namespace store::detail
