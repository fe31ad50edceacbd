#pragma once

#include "export/cell.h"
#include "store/connection.h"
#include "store/sqlite.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace katalog_export {

// A catalogue opened read-only through the store's connection, checked for the table katalog
// and its five columns. Nothing here ever writes the file. Statements that fail throw the
// store's sqlite::Error with the engine's message.
class Catalogue {
public:
    // Throws cli::Error: NoCatalogue or NotACatalogue, as cli::CheckCatalogue refuses the file
    // before anything of the store opens it.
    explicit Catalogue(const std::string& path);
    Catalogue(const Catalogue&) = delete;
    Catalogue& operator=(const Catalogue&) = delete;

    // The columns as the table spells them, quoted for SQL. Id is the table's id column, or
    // the row id when it has none.
    struct Columns {
        std::string id, code, foto, ext, name, cost;
    };
    const Columns& Quoted() const { return columns_; }

    sqlite3* Handle() const { return connection_.Handle(); }
    // The highest row id: a cheap estimate of the number of records, for the progress bar.
    std::int64_t MaxRowId() const;

    // Every byte of the picture of the record with this row id (empty for null).
    void ReadPicture(std::int64_t rowid, std::vector<unsigned char>& bytes);

    // Runs one statement that returns no rows.
    void Execute(const std::string& sql) const;

private:
    store::Connection connection_;
    Columns columns_;
    std::string fotoName_; // unquoted, for incremental blob reads
    store::sqlite::Blob blob_;
    store::sqlite::Statement pictureQuery_;
};

// One result row after another from a statement on the catalogue.
class Cursor {
public:
    Cursor(const Catalogue& catalogue, const std::string& sql);

    // False at the end.
    bool Next() { return statement_.Step(); }
    Cell At(int column) const;
    // The bytes of a value (text or blob), valid until the next row.
    std::span<const unsigned char> Bytes(int column) const;

private:
    store::sqlite::Statement statement_;
};

} // namespace katalog_export
