#pragma once

// Private to the store: the rows of the open table, packed.

#include <QByteArray>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace store::detail {

// One cell as the snapshot holds it. Text and bytes point into the snapshot and stay valid
// until it is cleared.
struct Cell {
    enum class Type : std::uint8_t {
        Null,
        Integer,
        Float,
        Text, // UTF-8
        Bytes,
        FileBytes, // bytes left in the file: only their count is kept
    };
    Type type = Type::Null;
    qint64 integer = 0; // Integer; the byte count of Text, Bytes and FileBytes
    double real = 0;
    const char* data = nullptr;
};

// The value of a cell as the table hands it out: null, qint64, double, QString, QByteArray
// (an empty one is still a value). FileBytes have no value here: the caller reads the file.
QVariant ToVariant(const Cell& cell);

// The rows of the open table, each row's cells encoded one after another in large chunks, so
// that a row costs about its own bytes plus a pointer rather than an object per cell. Rows
// are added at the end and removed anywhere; removed rows' bytes stay until Clear.
class Snapshot {
public:
    // Encodes one row, cell by cell in column order.
    class RowBuilder {
    public:
        void Start(qint64 rowid);
        void Null() { bytes_.push_back(char(Cell::Type::Null)); }
        void Integer(qint64 value);
        void Float(double value);
        void Text(const char* utf8, qint64 size);
        void Bytes(const char* data, qint64 size);
        void FileBytes(qint64 size);
        // A value as the table keeps it; text goes in as UTF-8.
        void Value(const QVariant& value);

    private:
        friend class Snapshot;
        void Varint(std::uint64_t value);
        std::string bytes_;
    };

    Snapshot() = default;
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    Snapshot(Snapshot&&) = default;
    Snapshot& operator=(Snapshot&&) = default;

    void Append(const RowBuilder& row);
    void Erase(int row);
    void Clear();

    int Size() const { return int(rows_.size()); }
    qint64 Rowid(int row) const;
    Cell At(int row, int column) const;

private:
    char* Reserve(std::size_t size);

    std::vector<std::unique_ptr<char[]>> chunks_;
    std::size_t chunkFree_ = 0;
    char* chunkNext_ = nullptr;
    std::vector<const char*> rows_;
};

} // namespace store::detail
