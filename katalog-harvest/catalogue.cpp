#include "katalog-harvest/catalogue.h"

#include "katalog-harvest/exit_status.h"
#include "store/errors.h"
#include "store/katalog_columns.h"
#include "store/sqlite.h"

#include <QFileInfo>

namespace katalog_harvest {

Catalogue::Catalogue(const QString& path, Use use) : connection_(path), table_(connection_) {
    const std::string name = path.toStdString();
    if (!QFileInfo::exists(path)) {
        if (const QFileInfo link(path); link.isSymLink()) {
            throw HarvestError(ExitStatus::NoCatalogue,
                               "no catalogue " + name + ": it is a symbolic link to " +
                                   link.symLinkTarget().toStdString() + ", which does not exist");
        }
        throw HarvestError(ExitStatus::NoCatalogue, "no catalogue " + name + ": no such file");
    }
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
