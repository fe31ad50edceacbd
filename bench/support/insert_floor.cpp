/*
 * Times plain SQLite inserts. The database file must already exist with its katalog table, since
 * the open flags do not ask for creation. InsertProducts prepares one statement and runs it once
 * per row, and a failed step throws through Check.
 */
#include "insert_floor.h"

#include <chrono>
#include <sqlite3.h>

namespace bench_floor {

void Check(int result, sqlite3* db) {
    if (result != SQLITE_OK && result != SQLITE_DONE && result != SQLITE_ROW) {
        throw store::sqlite::Error(db);
    }
}

Database OpenLikeTheStore(const std::string& path) {
    Database db(path, SQLITE_OPEN_READWRITE);
    db.Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
    return db;
}

Statement Prepare(sqlite3* db, const char* sql) {
    return Statement(db, sql);
}

double InsertProducts(sqlite3* db, int rows, const std::vector<std::string>& pictures) {
    const Statement statement = Prepare(
        db, "INSERT INTO katalog (CODE, foto, ext, name_tovara, cost) VALUES (?, ?, ?, ?, ?)");
    sqlite3_stmt* insert = statement.Get();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rows; ++i) {
        const std::string code = std::to_string(100000 + i);
        const std::string name = "Товар номер " + code;
        const std::string& picture = pictures[std::size_t(i)];
        sqlite3_bind_text(insert, 1, code.c_str(), -1, SQLITE_TRANSIENT);
        // Bound without a copy: the caller's vector keeps the bytes in place until the step has
        // read them.
        sqlite3_bind_blob(insert, 2, picture.data(), int(picture.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, i % 4 == 3 ? "gif" : "jpg", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 4, name.c_str(), -1, SQLITE_TRANSIENT);
        // Prices run from 100 to 999 and start over: row 899 costs 999, row 900 costs 100.
        sqlite3_bind_double(insert, 5, 100 + i % 900);
        Check(sqlite3_step(insert), db);
        // A stepped statement must be reset before it takes new bindings.
        sqlite3_reset(insert);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace bench_floor
