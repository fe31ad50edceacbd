#include "temp_catalogue.h"

#include "store/schema.h"
#include "store/sqlite.h"

#include <QFile>
#include <stdexcept>

namespace test_support {
namespace {

using store::sqlite::Database;

Database OpenRaw(const QString& path) {
    Database db(path.toStdString(), SQLITE_OPEN_READWRITE);
    sqlite3_busy_timeout(db.Get(), 5000);
    return db;
}

} // namespace

TempCatalogue::TempCatalogue() : TempCatalogue(store::CatalogueSchema()) {}

TempCatalogue::TempCatalogue(const QString& schemaSql) {
    if (!dir_.isValid()) {
        throw std::runtime_error("no temporary directory");
    }
    store::CreateCatalogueFile(Path(), schemaSql);
}

TempCatalogue::~TempCatalogue() {
    if (immutable_) {
        SetImmutable(Path(), false);
    }
}

QString TempCatalogue::Path() const {
    return dir_.filePath(QStringLiteral("katalog.mdb"));
}

void TempCatalogue::Exec(const QString& sql) const {
    OpenRaw(Path()).Exec(sql);
}

std::vector<std::vector<QVariant>> TempCatalogue::Rows(const QString& sql) const {
    const Database db = OpenRaw(Path());
    store::sqlite::Statement statement(db.Get(), sql);
    sqlite3_stmt* raw = statement.Get();
    std::vector<std::vector<QVariant>> rows;
    while (statement.Step()) {
        std::vector<QVariant> row;
        for (int column = 0; column < sqlite3_column_count(raw); ++column) {
            switch (sqlite3_column_type(raw, column)) {
            case SQLITE_INTEGER:
                row.emplace_back(qint64(sqlite3_column_int64(raw, column)));
                break;
            case SQLITE_FLOAT:
                row.emplace_back(sqlite3_column_double(raw, column));
                break;
            case SQLITE_TEXT:
                row.emplace_back(QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(raw, column)),
                    sqlite3_column_bytes(raw, column)));
                break;
            case SQLITE_BLOB:
                row.emplace_back(
                    QByteArray(static_cast<const char*>(sqlite3_column_blob(raw, column)),
                               sqlite3_column_bytes(raw, column)));
                break;
            default:
                row.emplace_back();
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::vector<QVariant>> TempCatalogue::KatalogRows() const {
    return Rows(QStringLiteral("SELECT * FROM katalog ORDER BY rowid"));
}

qint64 TempCatalogue::Count() const {
    return Rows(QStringLiteral("SELECT count(*) FROM katalog")).at(0).at(0).toLongLong();
}

} // namespace test_support
