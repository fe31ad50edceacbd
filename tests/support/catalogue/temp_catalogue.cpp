#include "temp_catalogue.h"

#include "store/schema.h"
#include "store/sqlite.h"

#include <QFile>
#include <sqlite3.h>
#include <stdexcept>

namespace test_support {
namespace {

using store::sqlite::Database;

Database OpenRaw(const QString& path) {
    Database db(path.toStdString(), SQLITE_OPEN_READWRITE);
    store::sqlite::SetBusyTimeout(db.Get(), 5000);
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
    // This body runs before dir_ is destroyed. An immutable file cannot be deleted, even by root,
    // so the flag has to go before the directory is removed.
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
    std::vector<std::vector<QVariant>> rows;
    while (statement.Step()) {
        std::vector<QVariant> row;
        for (int column = 0; column < statement.ColumnCount(); ++column) {
            row.push_back(statement.Column(column));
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
