#pragma once

#include "export/cell.h"
#include "store/connection.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_blob;

namespace katalog_export {

// A catalogue opened read-only through the store's connection, checked for the table katalog
// and its five columns. Nothing here ever writes the file.
class Catalogue {
public:
    // Throws ExportError: NoCatalogue, NoTable or MissingColumns.
    explicit Catalogue(const std::string& path);
    ~Catalogue();
    Catalogue(const Catalogue&) = delete;
    Catalogue& operator=(const Catalogue&) = delete;

    // The columns as the table spells them, quoted for SQL. Id is the table's id column, or
    // the row id when it has none.
    struct Columns {
        std::string id, code, foto, ext, name, cost;
    };
    const Columns& Quoted() const { return columns_; }

    sqlite3* Handle() const;
    // The highest row id: a cheap estimate of the number of records, for the progress bar.
    std::int64_t MaxRowId() const;

    // Every byte of the picture of the record with this row id (empty for null).
    void ReadPicture(std::int64_t rowid, std::vector<unsigned char>& bytes);

    // Runs statements that return no rows. Throws ExportError (Failed).
    void Execute(const std::string& sql);

private:
    struct BlobCloser {
        void operator()(sqlite3_blob* blob) const;
    };
    struct StatementFinalizer {
        void operator()(sqlite3_stmt* statement) const;
    };

    store::Connection connection_;
    Columns columns_;
    std::string fotoName_; // unquoted, for incremental blob reads
    std::unique_ptr<sqlite3_blob, BlobCloser> blob_;
    std::unique_ptr<sqlite3_stmt, StatementFinalizer> pictureQuery_;
};

// One read snapshot over several statements; rolled back when it ends (it writes nothing but
// temporary tables).
class ReadTransaction {
public:
    explicit ReadTransaction(Catalogue& catalogue);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    Catalogue& catalogue_;
};

// One result row after another from a statement on the catalogue.
class Cursor {
public:
    Cursor(const Catalogue& catalogue, const std::string& sql);
    ~Cursor();
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    // False at the end; throws ExportError (Failed) with the engine's message.
    bool Next();
    Cell At(int column) const;
    // The bytes of a value (text or blob), valid until the next row.
    std::span<const unsigned char> Bytes(int column) const;

private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

} // namespace katalog_export
