/*
 * Packs rows into byte strings and decodes cells from them again. A row is its rowid followed by
 * one tagged cell per column, with no column count or offsets, so a builder needs Start first and
 * then one cell for each column in order. Append copies the finished bytes into the current chunk
 * and records where they begin; Rowid and At decode forward from that pointer. A chunk's bytes
 * stay at one address until Clear or destruction, which keeps both the row pointers and the data
 * pointers of returned cells valid.
 */
#include "store/detail/snapshot.h"

#include <QString>
#include <cstring>

namespace store::detail {
namespace {

// Large enough that chunk bookkeeping is negligible, small enough that the last, partly used
// chunk is too.
constexpr std::size_t kChunkBytes = 1 << 20;

// Interleaves the signs so that small negative numbers stay short as varints: 0, -1, 1, -2 become
// 0, 1, 2, 3. Shifting a negative value right by 63 gives all ones, which flips the doubled value.
std::uint64_t ZigZag(qint64 value) {
    return (std::uint64_t(value) << 1) ^ std::uint64_t(value >> 63);
}

qint64 UnZigZag(std::uint64_t value) {
    return qint64(value >> 1) ^ -qint64(value & 1);
}

// Seven bits per byte, lowest group first, the high bit set on every byte but the last: 300 is
// stored as AC 02. The end is not checked, so p must stand on bytes that Varint wrote.
std::uint64_t ReadVarint(const char*& p) {
    std::uint64_t value = 0;
    int shift = 0;
    std::uint8_t byte = 0;
    do {
        byte = std::uint8_t(*p++);
        value |= std::uint64_t(byte & 0x7F) << shift;
        shift += 7;
    } while (byte & 0x80);
    return value;
}

// Reads the cell at p and moves p behind it.
Cell ReadCell(const char*& p) {
    Cell cell;
    cell.type = Cell::Type(std::uint8_t(*p++));
    switch (cell.type) {
    case Cell::Type::Null:
        break;
    case Cell::Type::Integer:
        cell.integer = UnZigZag(ReadVarint(p));
        break;
    case Cell::Type::Float:
        std::memcpy(&cell.real, p, sizeof cell.real);
        p += sizeof cell.real;
        break;
    case Cell::Type::Text:
    case Cell::Type::Bytes:
        cell.integer = qint64(ReadVarint(p));
        // Points into the chunk without copying. No terminator follows the bytes, so they are
        // usable only together with the count in integer.
        cell.data = p;
        p += cell.integer;
        break;
    case Cell::Type::FileBytes:
        cell.integer = qint64(ReadVarint(p));
        break;
    }
    return cell;
}

} // namespace

QVariant ToVariant(const Cell& cell) {
    switch (cell.type) {
    case Cell::Type::Integer:
        return QVariant(cell.integer);
    case Cell::Type::Float:
        return QVariant(cell.real);
    case Cell::Type::Text:
        return QVariant(QString::fromUtf8(cell.data, cell.integer));
    case Cell::Type::Bytes:
        return QVariant(cell.integer > 0 ? QByteArray(cell.data, cell.integer) : QByteArray(""));
    case Cell::Type::Null:
    case Cell::Type::FileBytes:
        break;
    }
    return QVariant();
}

void Snapshot::RowBuilder::Start(qint64 rowid) {
    bytes_.clear();
    Varint(ZigZag(rowid));
}

void Snapshot::RowBuilder::Varint(std::uint64_t value) {
    while (value >= 0x80) {
        bytes_.push_back(char((value & 0x7F) | 0x80));
        value >>= 7;
    }
    bytes_.push_back(char(value));
}

void Snapshot::RowBuilder::Integer(qint64 value) {
    bytes_.push_back(char(Cell::Type::Integer));
    Varint(ZigZag(value));
}

void Snapshot::RowBuilder::Float(double value) {
    bytes_.push_back(char(Cell::Type::Float));
    char raw[sizeof value];
    std::memcpy(raw, &value, sizeof value);
    bytes_.append(raw, sizeof value);
}

void Snapshot::RowBuilder::Text(const char* utf8, qint64 size) {
    bytes_.push_back(char(Cell::Type::Text));
    Varint(std::uint64_t(size));
    if (size > 0) {
        bytes_.append(utf8, std::size_t(size));
    }
}

void Snapshot::RowBuilder::Bytes(const char* data, qint64 size) {
    bytes_.push_back(char(Cell::Type::Bytes));
    Varint(std::uint64_t(size));
    if (size > 0) {
        bytes_.append(data, std::size_t(size));
    }
}

void Snapshot::RowBuilder::FileBytes(qint64 size) {
    bytes_.push_back(char(Cell::Type::FileBytes));
    Varint(std::uint64_t(size));
}

void Snapshot::RowBuilder::Value(const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        Null();
        return;
    }
    switch (value.typeId()) {
    // Only these exact types keep their storage class. A QVariant holding an int falls to the
    // default and is stored as the text "5" rather than the number 5, so integers must arrive as
    // qint64.
    case QMetaType::LongLong:
        Integer(value.toLongLong());
        break;
    case QMetaType::Double:
        Float(value.toDouble());
        break;
    case QMetaType::QByteArray: {
        const QByteArray& bytes = *static_cast<const QByteArray*>(value.constData());
        Bytes(bytes.constData(), bytes.size());
        break;
    }
    default: {
        const QByteArray text = value.toString().toUtf8();
        Text(text.constData(), text.size());
        break;
    }
    }
}

// When size does not fit, the rest of the current chunk is given up and a new one starts, 1 MiB or
// as large as a bigger row: a 3 MiB row fills a chunk of its own.
char* Snapshot::Reserve(std::size_t size) {
    if (size > chunkFree_) {
        const std::size_t bytes = std::max(size, kChunkBytes);
        chunks_.push_back(std::make_unique_for_overwrite<char[]>(bytes));
        chunkNext_ = chunks_.back().get();
        chunkFree_ = bytes;
    }
    char* at = chunkNext_;
    chunkNext_ += size;
    chunkFree_ -= size;
    return at;
}

void Snapshot::Append(const RowBuilder& row) {
    char* at = Reserve(row.bytes_.size());
    std::memcpy(at, row.bytes_.data(), row.bytes_.size());
    rows_.push_back(at);
}

void Snapshot::Erase(int row) {
    rows_.erase(rows_.begin() + row);
}

void Snapshot::Clear() {
    // Swapping with temporaries also frees the vectors' capacity, which clear() would keep.
    // chunkFree_ must drop to zero with them, or the next Reserve would hand out freed memory.
    std::vector<const char*>().swap(rows_);
    std::vector<std::unique_ptr<char[]>>().swap(chunks_);
    chunkFree_ = 0;
    chunkNext_ = nullptr;
}

qint64 Snapshot::Rowid(int row) const {
    const char* p = rows_[std::size_t(row)];
    return UnZigZag(ReadVarint(p));
}

// Decodes every cell before the wanted one, since offsets are not stored; text and bytes are
// stepped over by their count. Both indexes must be in range.
Cell Snapshot::At(int row, int column) const {
    const char* p = rows_[std::size_t(row)];
    ReadVarint(p);
    for (int skipped = 0; skipped < column; ++skipped) {
        ReadCell(p);
    }
    return ReadCell(p);
}

} // namespace store::detail
