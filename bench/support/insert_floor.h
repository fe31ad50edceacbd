#pragma once

// The storing half of the harvest benchmarks' floor: the engine alone, with the catalogue's own
// settings, storing the benchmark sites' products with one prepared autocommit INSERT each.

#include "store/sqlite.h"

#include <string>
#include <vector>

namespace bench_floor {

using Database = store::sqlite::Database;
using Statement = store::sqlite::Statement;

// Raises the engine's message unless `result` is OK, DONE or ROW.
void Check(int result, sqlite3* db);
// The catalogue's own settings: WAL with synchronous=FULL.
Database OpenLikeTheStore(const std::string& path);
// Throws the engine's message.
Statement Prepare(sqlite3* db, const char* sql);

// Stores products 0 .. rows-1 as the benchmark sites list them (code 100000 + i, pictures[i],
// every fourth a GIF, a name and a price); the seconds it took.
double InsertProducts(sqlite3* db, int rows, const std::vector<std::string>& pictures);

} // namespace bench_floor
