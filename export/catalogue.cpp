/*
 * Opens a catalogue, makes sure its table has the wanted columns, and reads rows and pictures from
 * it. The constructor does the checks in order: the file, the connection, the SQL function, then
 * the column names, whose spelling in the table is kept for later statements. Cursor runs a query
 * and turns its values into cells, and the constructor itself uses it to list the columns.
 * ReadPicture goes past Cursor and keeps a blob handle and a prepared statement between calls, so
 * calls on one object share state.
 */
#include "export/catalogue.h"

#include "cli/catalogue_check.h"
#include "export/errors.h"
#include "export/interruption.h"
#include "export/picture_names.h"
#include "store/errors.h"
#include "store/katalog_columns.h"

#include <QString>
#include <array>
#include <sqlite3.h>

namespace katalog_export {
namespace {

// Ignores the case of ASCII letters, as SQLite does for column names. The sizes are compared
// first, because the comparison stops after a.size() characters and would take "id" for the start
// of "idx".
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && sqlite3_strnicmp(a.c_str(), b.c_str(), int(a.size())) == 0;
}

// The name key of a code, as the picture files are named, for grouping in SQL.
void NameKeyFunction(sqlite3_context* context, int, sqlite3_value** values) {
    sqlite3_value* value = values[0];
    std::string text;
    switch (sqlite3_value_type(value)) {
    case SQLITE_NULL:
        sqlite3_result_null(context);
        return;
    case SQLITE_INTEGER:
        // Numbers become plain text first, so that a code stored as the integer 12 is keyed like
        // one stored as the text "12".
        text = PlainText(Cell::Int(sqlite3_value_int64(value)));
        break;
    case SQLITE_FLOAT:
        text = PlainText(Cell::Number(sqlite3_value_double(value)));
        break;
    default: {
        const void* bytes = sqlite3_value_blob(value);
        text.assign(static_cast<const char*>(bytes), std::size_t(sqlite3_value_bytes(value)));
    }
    }
    const std::string key = NameKey(text);
    // SQLITE_TRANSIENT makes SQLite copy the key, which is gone when this function returns.
    sqlite3_result_text(context, key.data(), int(key.size()), SQLITE_TRANSIENT);
}

} // namespace

Catalogue::Catalogue(const std::string& path)
    : connection_(QString::fromStdString(path), store::Connection::Mode::ReadOnly) {
    // Refused before anything opens it: the same faults as katalog-harvest refuses, alike.
    cli::CheckCatalogue(path, cli::CatalogueUse::Read);
    connection_.SetStop(&cli::StopSignals::Stop());
    try {
        connection_.Open();
    } catch (const store::OleException& e) {
        throw cli::Error(ExitCode::NoCatalogue,
                         "cannot open the catalogue " + path + ": " + e.what());
    }
    sqlite3* db = connection_.Handle();
    // Functions belong to one connection, so this must precede any statement here that calls
    // katalog_name_key.
    if (sqlite3_create_function(db, "katalog_name_key", 1,
                                SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                NameKeyFunction, nullptr, nullptr) != SQLITE_OK) {
        throw cli::Error(ExitCode::NoCatalogue,
                         "cannot open the catalogue " + path + ": " + sqlite3_errmsg(db));
    }

    std::vector<std::string> names;
    bool hasId = false;
    try {
        Cursor info(*this, "PRAGMA table_info(\"katalog\")");
        while (info.Next()) {
            // Column 1 of table_info is the name. It is copied, since the cell's text lasts only
            // until the next row.
            names.emplace_back(info.At(1).text);
            hasId = hasId || SameName(names.back(), "id");
        }
    } catch (const store::StoreError& e) {
        throw cli::Error(ExitCode::NoCatalogue,
                         "cannot read the catalogue " + path + ": " + e.what());
    }
    if (names.empty()) {
        cli::RefuseNoTable(path);
    }
    // The columns the harvest writes, as this table spells them.
    std::array<std::string, store::katalog::All.size()> found;
    std::string missing;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const std::string wanted = store::katalog::All[i].toStdString();
        for (const std::string& name : names) {
            if (SameName(name, wanted)) {
                found[i] = name;
            }
        }
        if (found[i].empty()) {
            missing += (missing.empty() ? "" : ", ") + wanted;
        }
    }
    if (!missing.empty()) {
        cli::RefuseMissingColumns(path, missing);
    }
    using store::sqlite::QuoteIdentifier;
    // The order of store::katalog::All must match the members of Columns from code to cost, since
    // found is filled by that index. The fixed "id" also reaches a column spelled "ID": quoted
    // names ignore case too.
    columns_ = {hasId ? QuoteIdentifier(std::string_view("id")) : std::string("rowid"),
                QuoteIdentifier(found[0]),
                QuoteIdentifier(found[1]),
                QuoteIdentifier(found[2]),
                QuoteIdentifier(found[3]),
                QuoteIdentifier(found[4])};
    fotoName_ = found[1];
}

std::int64_t Catalogue::MaxRowId() const {
    Cursor max(*this, "SELECT max(rowid) FROM katalog");
    // An empty table still gives one row, holding null, whose cell has the integer 0.
    return max.Next() ? max.At(0).integer : 0;
}

void Catalogue::ReadPicture(std::int64_t rowid, std::vector<unsigned char>& bytes) {
    bytes.clear();
    // Incremental reads move one handle from row to row; a value that is no blob (text, say)
    // cannot be read that way and is selected instead.
    if (blob_ && blob_.TryReopen(rowid) != store::sqlite::kOk) {
        // SQLite aborts a handle whose move failed, so it is dropped and a fresh one is tried
        // below.
        blob_ = {};
    }
    if (!blob_ &&
        blob_.TryOpen(Handle(), "katalog", fotoName_.c_str(), rowid) != store::sqlite::kOk) {
        blob_ = {};
    }
    if (blob_) {
        bytes.resize(std::size_t(blob_.Bytes()));
        // An empty blob leaves the vector empty and needs no read.
        if (!bytes.empty() &&
            blob_.TryRead(bytes.data(), int(bytes.size()), 0) != store::sqlite::kOk) {
            throw store::sqlite::Error(Handle());
        }
        return;
    }
    // Prepared at the first value that needs it, then reused.
    if (!pictureQuery_) {
        pictureQuery_ = store::sqlite::Statement(Handle(), "SELECT " + columns_.foto +
                                                               " FROM katalog WHERE rowid = ?");
    }
    pictureQuery_.TryBind(1, qint64(rowid));
    const int rc = pictureQuery_.TryStep();
    if (rc == store::sqlite::kRow) {
        const std::string_view data = pictureQuery_.Bytes(0);
        // Copied before the reset, which ends the life of the column's bytes. Without a row the
        // vector stays empty.
        bytes.assign(data.begin(), data.end());
    }
    // Reset even after a failure: SQLite refuses to bind to a statement that is still running.
    pictureQuery_.Reset();
    if (rc != store::sqlite::kRow && rc != store::sqlite::kDone) {
        throw store::sqlite::Error(Handle());
    }
}

void Catalogue::Execute(const std::string& sql) const {
    // The statement is a temporary, finalized before the call returns.
    store::sqlite::Statement(Handle(), sql).StepToEnd();
}

Cursor::Cursor(const Catalogue& catalogue, const std::string& sql)
    : statement_(catalogue.Handle(), sql) {}

std::span<const unsigned char> Cursor::Bytes(int column) const {
    const std::string_view bytes = statement_.Bytes(column);
    return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

Cell Cursor::At(int column) const {
    const store::sqlite::ColumnValue value = statement_.View(column);
    switch (value.type) {
    case store::sqlite::ValueType::Integer:
        return Cell::Int(value.integer);
    case store::sqlite::ValueType::Float:
        return Cell::Number(value.real);
    case store::sqlite::ValueType::Text:
    // Blobs become text cells with their bytes as they are, so a caller cannot tell the two apart
    // by kind.
    case store::sqlite::ValueType::Blob:
        return Cell::Text(value.Bytes());
    case store::sqlite::ValueType::Null:
        break;
    }
    return {};
}

} // namespace katalog_export
