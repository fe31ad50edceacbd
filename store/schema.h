#pragma once

#include <QString>

namespace store {

// The statements of store/katalog.sql and of the run log's store/run_log.sql, built in.
QString CatalogueSchema();

// Writes a new catalogue file at path from the given statements. Refuses an existing file;
// on failure no file is left behind. Throws std::runtime_error with the reason.
// make-katalog, katalog-harvest's desktop default and the tests make catalogues; the window
// never creates one.
void CreateCatalogueFile(const QString& path, const QString& schemaSql = CatalogueSchema());

} // namespace store
