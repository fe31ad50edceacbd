#include "katalog-harvest/catalogue.h"

#include "katalog-harvest/exit_status.h"
#include "store/errors.h"
#include "store/katalog_columns.h"
#include "store/sqlite.h"

#include <QFile>
#include <QFileInfo>
#include <set>
#include <sqlite3.h>
#include <string>

namespace katalog_harvest {
namespace {

// Looked at read-only before the store opens the file, since that open switches the file to WAL
// for sharing: a file refused here (katalog a view, a missing table or column) stays exactly as
// it was. A file this cannot read is left for the store's open to report.
void RefuseWhatIsNoCatalogue(const QString& path) {
    const std::string name = path.toStdString();
    store::sqlite::Database probe;
    if (probe.TryOpen(QFile::encodeName(path).constData(), SQLITE_OPEN_READONLY) != SQLITE_OK) {
        return;
    }
    store::sqlite::Statement type = store::sqlite::Statement::TryPrepare(
        probe.Get(), "SELECT type FROM sqlite_schema WHERE name = 'katalog' COLLATE NOCASE AND "
                     "type IN ('table', 'view')");
    if (!type) {
        return;
    }
    const int step = type.TryStep();
    if (step == SQLITE_DONE) {
        throw HarvestError(ExitStatus::NotACatalogue,
                           name + " is not a catalogue: no such table: katalog");
    }
    if (step != SQLITE_ROW) {
        return;
    }
    const std::string kind(type.Bytes(0));
    if (kind == "view") {
        throw HarvestError(ExitStatus::NotACatalogue,
                           "katalog in " + name +
                               " is a view, not a table: records cannot be "
                               "stored into it");
    }
    store::sqlite::Statement info = store::sqlite::Statement::TryPrepare(
        probe.Get(), "SELECT lower(name) FROM pragma_table_info('katalog')");
    std::set<std::string> present;
    while (info && info.TryStep() == SQLITE_ROW) {
        present.insert(std::string(info.Bytes(0)));
    }
    std::string missing;
    for (const QString& column : store::katalog::All) {
        if (!present.contains(column.toLower().toStdString())) {
            missing += (missing.empty() ? "" : ", ") + column.toStdString();
        }
    }
    if (!missing.empty()) {
        throw HarvestError(ExitStatus::NotACatalogue,
                           "the table katalog in " + name + " lacks the column(s) " + missing);
    }
}

} // namespace

Catalogue::Catalogue(const QString& path, Use use, const store::StopRequest* stop)
    : connection_(path), table_(connection_) {
    connection_.SetStop(stop);
    const std::string name = path.toStdString();
    if (!QFileInfo::exists(path)) {
        if (const QFileInfo link(path); link.isSymLink()) {
            throw HarvestError(ExitStatus::NoCatalogue,
                               "no catalogue " + name + ": it is a symbolic link to " +
                                   link.symLinkTarget().toStdString() + ", which does not exist");
        }
        throw HarvestError(ExitStatus::NoCatalogue, "no catalogue " + name + ": no such file");
    }
    RefuseWhatIsNoCatalogue(path);
    try {
        table_.SetActive(true);
    } catch (const store::StoreError& error) {
        // A file that is no database, or a database without the table, is there but is not a
        // catalogue; anything else kept the file from being opened at all.
        if (error.Code() == SQLITE_NOTADB || error.Code() == SQLITE_ERROR) {
            throw HarvestError(ExitStatus::NotACatalogue,
                               name + " is not a catalogue: " + error.what());
        }
        throw HarvestError(ExitStatus::NoCatalogue,
                           "cannot open the catalogue " + name + ": " + error.what());
    }
    std::string missing;
    for (const QString& column : store::katalog::All) {
        if (table_.FindField(column) == nullptr) {
            missing += (missing.empty() ? "" : ", ") + column.toStdString();
        }
    }
    if (!missing.empty()) {
        throw HarvestError(ExitStatus::NotACatalogue,
                           "the table katalog in " + name + " lacks the column(s) " + missing);
    }
    if (use == Use::Harvest && !table_.CanModify()) {
        throw HarvestError(ExitStatus::ReadOnly,
                           "the catalogue " + name + " is read-only: nothing could be stored");
    }
}

} // namespace katalog_harvest
