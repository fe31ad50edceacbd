#include "export/catalogue.h"

#include "export/errors.h"
#include "export/picture_names.h"
#include "store/errors.h"

#include <QString>
#include <cstring>
#include <filesystem>
#include <sqlite3.h>

namespace katalog_export {
namespace {

const char* const kColumnNames[] = {"CODE", "foto", "ext", "name_tovara", "cost"};

std::string Quote(const std::string& name) {
    std::string quoted = "\"";
    for (const char c : name) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + '"';
}

bool SameName(const std::string& a, const char* b) {
    return a.size() == std::strlen(b) && sqlite3_strnicmp(a.c_str(), b, int(a.size())) == 0;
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
    sqlite3_result_text(context, key.data(), int(key.size()), SQLITE_TRANSIENT);
}

} // namespace

void Catalogue::BlobCloser::operator()(sqlite3_blob* blob) const {
    sqlite3_blob_close(blob);
}

void Catalogue::StatementFinalizer::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

Catalogue::Catalogue(const std::string& path)
    : connection_(QString::fromStdString(path), store::Connection::Mode::ReadOnly) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        throw ExportError(ExitCode::NoCatalogue, "no catalogue " + path + ": no such file");
    }
    try {
        connection_.Open();
    } catch (const store::OleException& e) {
        throw ExportError(ExitCode::NoCatalogue,
                          "cannot open the catalogue " + path + ": " + e.what());
    }
    sqlite3* db = connection_.Handle();
    sqlite3_create_function(db, "katalog_name_key", 1,
                            SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                            NameKeyFunction, nullptr, nullptr);

    std::vector<std::string> names;
    bool hasId = false;
    try {
        Cursor info(*this, "PRAGMA table_info(\"katalog\")");
        while (info.Next()) {
            names.emplace_back(info.At(1).text);
            hasId = hasId || SameName(names.back(), "id");
        }
    } catch (const ExportError& e) {
        throw ExportError(ExitCode::NoCatalogue,
                          "cannot read the catalogue " + path + ": " + e.what());
    }
    if (names.empty()) {
        throw ExportError(ExitCode::NoTable, path + " has no table katalog");
    }
    std::string missing;
    std::string found[5];
    for (int i = 0; i < 5; ++i) {
        for (const std::string& name : names) {
            if (SameName(name, kColumnNames[i])) {
                found[i] = name;
            }
        }
        if (found[i].empty()) {
            missing += (missing.empty() ? "" : ", ") + std::string(kColumnNames[i]);
        }
    }
    if (!missing.empty()) {
        throw ExportError(ExitCode::MissingColumns,
                          "the table katalog in " + path + " lacks the column(s) " + missing);
    }
    columns_ = {hasId ? Quote("id") : std::string("rowid"),
                Quote(found[0]),
                Quote(found[1]),
                Quote(found[2]),
                Quote(found[3]),
                Quote(found[4])};
    fotoName_ = found[1];
}

Catalogue::~Catalogue() = default;

sqlite3* Catalogue::Handle() const {
    return connection_.Handle();
}

std::int64_t Catalogue::MaxRowId() const {
    Cursor max(*this, "SELECT max(rowid) FROM katalog");
    return max.Next() ? max.At(0).integer : 0;
}

void Catalogue::ReadPicture(std::int64_t rowid, std::vector<unsigned char>& bytes) {
    bytes.clear();
    sqlite3* db = Handle();
    // Incremental reads move one handle from row to row; a value that is no blob (text, say)
    // cannot be read that way and is selected instead.
    int rc = SQLITE_ERROR;
    if (blob_) {
        rc = sqlite3_blob_reopen(blob_.get(), rowid);
        if (rc != SQLITE_OK) {
            blob_.reset();
        }
    }
    if (!blob_) {
        sqlite3_blob* raw = nullptr;
        rc = sqlite3_blob_open(db, "main", "katalog", fotoName_.c_str(), rowid, 0, &raw);
        blob_.reset(raw);
        if (rc != SQLITE_OK) {
            blob_.reset();
        }
    }
    if (blob_) {
        bytes.resize(std::size_t(sqlite3_blob_bytes(blob_.get())));
        rc = bytes.empty() ? SQLITE_OK
                           : sqlite3_blob_read(blob_.get(), bytes.data(), int(bytes.size()), 0);
        if (rc != SQLITE_OK) {
            throw ExportError(ExitCode::Failed, sqlite3_errmsg(db));
        }
        return;
    }
    if (!pictureQuery_) {
        const std::string sql = "SELECT " + columns_.foto + " FROM katalog WHERE rowid = ?";
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
            throw ExportError(ExitCode::Failed, sqlite3_errmsg(db));
        }
        pictureQuery_.reset(raw);
    }
    sqlite3_stmt* query = pictureQuery_.get();
    sqlite3_bind_int64(query, 1, rowid);
    rc = sqlite3_step(query);
    if (rc == SQLITE_ROW) {
        const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(query, 0));
        bytes.assign(data, data + sqlite3_column_bytes(query, 0));
    }
    sqlite3_reset(query);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        throw ExportError(ExitCode::Failed, sqlite3_errmsg(db));
    }
}

void Catalogue::Execute(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(Handle(), sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errmsg(Handle());
        sqlite3_free(error);
        throw ExportError(ExitCode::Failed, message);
    }
}

ReadTransaction::ReadTransaction(Catalogue& catalogue) : catalogue_(catalogue) {
    catalogue_.Execute("BEGIN");
}

ReadTransaction::~ReadTransaction() {
    sqlite3_exec(catalogue_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

Cursor::Cursor(const Catalogue& catalogue, const std::string& sql) : db_(catalogue.Handle()) {
    if (sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &statement_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement_);
        statement_ = nullptr;
        throw ExportError(ExitCode::Failed, sqlite3_errmsg(db_));
    }
}

Cursor::~Cursor() {
    sqlite3_finalize(statement_);
}

bool Cursor::Next() {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    throw ExportError(ExitCode::Failed, sqlite3_errmsg(db_));
}

std::span<const unsigned char> Cursor::Bytes(int column) const {
    const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement_, column));
    return {bytes, std::size_t(sqlite3_column_bytes(statement_, column))};
}

Cell Cursor::At(int column) const {
    switch (sqlite3_column_type(statement_, column)) {
    case SQLITE_INTEGER:
        return Cell::Int(sqlite3_column_int64(statement_, column));
    case SQLITE_FLOAT:
        return Cell::Number(sqlite3_column_double(statement_, column));
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        return Cell::Text({text, std::size_t(sqlite3_column_bytes(statement_, column))});
    }
    case SQLITE_BLOB: {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, column));
        return Cell::Text({bytes, std::size_t(sqlite3_column_bytes(statement_, column))});
    }
    default:
        return {};
    }
}

} // namespace katalog_export
