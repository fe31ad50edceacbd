#include "insert_floor.h"

#include <chrono>
#include <stdexcept>

namespace bench_floor {

void Check(int result, sqlite3* db) {
    if (result != SQLITE_OK && result != SQLITE_DONE && result != SQLITE_ROW) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
}

Database OpenLikeTheStore(const std::string& path) {
    sqlite3* raw = nullptr;
    // The handle is owned before the result is checked: a failed open allocates one too.
    const int opened = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    Database db(raw);
    Check(opened, db.get());
    Check(sqlite3_exec(db.get(), "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr,
                       nullptr, nullptr),
          db.get());
    return db;
}

Statement Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    Check(sqlite3_prepare_v2(db, sql, -1, &raw, nullptr), db);
    return Statement(raw);
}

double InsertProducts(sqlite3* db, int rows, const std::vector<std::string>& pictures) {
    const Statement insert = Prepare(
        db, "INSERT INTO katalog (CODE, foto, ext, name_tovara, cost) VALUES (?, ?, ?, ?, ?)");
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rows; ++i) {
        const std::string code = std::to_string(100000 + i);
        const std::string name = "Товар номер " + code;
        const std::string& picture = pictures[std::size_t(i)];
        sqlite3_bind_text(insert.get(), 1, code.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert.get(), 2, picture.data(), int(picture.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert.get(), 3, i % 4 == 3 ? "gif" : "jpg", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert.get(), 4, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(insert.get(), 5, 100 + i % 900);
        Check(sqlite3_step(insert.get()), db);
        sqlite3_reset(insert.get());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace bench_floor
