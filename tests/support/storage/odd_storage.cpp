/*
 * Builds catalogues through the store's own schema and inspects them from outside. Each check
 * opens its own connection through FirstValue, which first reads normally and falls back to an
 * immutable open where side files cannot be made. FileBytes and SideFiles look at the disk without
 * the engine.
 */
#include "odd_storage.h"

#include "store/schema.h"
#include "store/sqlite.h"
#include "temp_catalogue.h"

#include <QFile>
#include <sqlite3.h>
#include <stdexcept>

namespace test_support {
namespace {

using store::sqlite::Database;

// Read-only media cannot take the WAL files: there the file alone is read, as immutable.
Database OpenReadOnly(const QString& path, bool immutable) {
    // Percent-encoding keeps '/' but escapes '?' and '#', which would otherwise end the path
    // inside the URI.
    const QByteArray uri = "file:" + path.toUtf8().toPercentEncoding("/") + "?mode=ro" +
                           (immutable ? "&immutable=1" : "");
    return Database(uri.toStdString(), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
}

QString FirstValueOn(sqlite3* db, const char* sql) {
    store::sqlite::Statement statement(db, sql);
    if (!statement.Step()) {
        throw std::runtime_error("no row");
    }
    return QString::fromUtf8(
        reinterpret_cast<const char*>(sqlite3_column_text(statement.Get(), 0)));
}

QString FirstValue(const QString& path, const char* sql) {
    try {
        // The temporary Database lives to the end of the full expression, so the connection
        // outlasts the statement that runs on it.
        return FirstValueOn(OpenReadOnly(path, false).Get(), sql);
    } catch (const std::runtime_error&) {
        // An immutable open ignores the WAL, so with one present the retry could miss committed
        // records; the first error goes on instead.
        if (QFile::exists(path + u"-wal")) {
            throw;
        }
        return FirstValueOn(OpenReadOnly(path, true).Get(), sql);
    }
}

} // namespace

void MakeCatalogue(const QString& path, int records) {
    store::CreateCatalogueFile(path);
    const Database db(path.toStdString(), SQLITE_OPEN_READWRITE);
    for (int n = 1; n <= records; ++n) {
        // For n = 1 this gives code 100001, name 'item 1' and cost 1.5.
        const std::string sql = "INSERT INTO katalog (CODE, foto, ext, name_tovara, cost) VALUES "
                                "('" +
                                std::to_string(100000 + n) + "', randomblob(2000), 'jpg', 'item " +
                                std::to_string(n) + "', " + std::to_string(n) + ".5)";
        db.Exec(sql.c_str());
    }
}

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QByteArray bytes = file.readAll();
    // An empty file may read as a null array; null is kept for a file that cannot be opened.
    return bytes.isNull() ? QByteArray("") : bytes;
}

QString IntegrityCheck(const QString& path) {
    return FirstValue(path, "PRAGMA integrity_check");
}

qint64 CountRecords(const QString& path) {
    return FirstValue(path, "SELECT count(*) FROM katalog").toLongLong();
}

QStringList SideFiles(const QString& path) {
    QStringList present;
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        if (QFile::exists(path + QLatin1String(suffix))) {
            present.append(QLatin1String(suffix));
        }
    }
    return present;
}

} // namespace test_support
