#include "katalog-harvest/catalogue.h"

#include "cli/catalogue_check.h"
#include "katalog-harvest/exit_status.h"
#include "store/errors.h"
#include "store/katalog_columns.h"
#include "store/sqlite.h"

#include <sqlite3.h>
#include <string>

namespace katalog_harvest {

Catalogue::Catalogue(const QString& path, Use use, const store::StopRequest* stop)
    : connection_(path), table_(connection_) {
    connection_.SetStop(stop);
    const std::string name = path.toStdString();
    // Before the store opens the file, since that open switches it to WAL for sharing: a file
    // refused here stays exactly as it was. A view is refused for reading the runs too, since
    // the table behind the runs' listing is opened as for harvesting.
    cli::CheckCatalogue(name, cli::CatalogueUse::Store);
    try {
        table_.SetActive(true);
    } catch (const store::StoreError& error) {
        // A file that is no database, or a database without the table, is there but is not a
        // catalogue; anything else kept the file from being opened at all.
        if (error.Code() == SQLITE_NOTADB || error.Code() == SQLITE_ERROR) {
            throw cli::Error(ExitStatus::NotACatalogue,
                             name + " is not a catalogue: " + error.what());
        }
        throw cli::Error(ExitStatus::NoCatalogue,
                         "cannot open the catalogue " + name + ": " + error.what());
    }
    std::string missing;
    for (const QString& column : store::katalog::All) {
        if (table_.FindField(column) == nullptr) {
            missing += (missing.empty() ? "" : ", ") + column.toStdString();
        }
    }
    if (!missing.empty()) {
        cli::RefuseMissingColumns(name, missing);
    }
    if (use == Use::Harvest && !table_.CanModify()) {
        throw cli::Error(ExitStatus::ReadOnly,
                         "the catalogue " + name + " is read-only: nothing could be stored");
    }
}

} // namespace katalog_harvest
