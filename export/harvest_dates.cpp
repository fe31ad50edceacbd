#include "export/harvest_dates.h"

#include "export/catalogue.h"
#include "store/errors.h"

#include <set>

namespace katalog_export {
namespace {

std::set<std::string> ColumnsOf(const Catalogue& catalogue, const std::string& table) {
    std::set<std::string> names;
    Cursor info(catalogue, "PRAGMA table_info(\"" + table + "\")");
    while (info.Next()) {
        names.emplace(info.At(1).text);
    }
    return names;
}

bool HasRowId(const Catalogue& catalogue) {
    try {
        Cursor probe(catalogue, "SELECT rowid FROM katalog LIMIT 0");
        return true;
    } catch (const store::StoreError&) {
        return false; // WITHOUT ROWID: the log cannot name its records
    }
}

} // namespace

HarvestDates FindHarvestDates(const Catalogue& catalogue) {
    const std::set<std::string> records = ColumnsOf(catalogue, "harvest_record");
    const std::set<std::string> runs = ColumnsOf(catalogue, "harvest_run");
    const bool logged = records.contains("record_id") && records.contains("run_id") &&
                        runs.contains("run_id") && runs.contains("started") && HasRowId(catalogue);
    if (!logged) {
        return {false, {}, "NULL"};
    }
    const std::set<std::string> seen = ColumnsOf(catalogue, "harvest_seen");
    return {true,
            " LEFT JOIN harvest_record AS logged ON logged.record_id = katalog.rowid"
            " LEFT JOIN harvest_run AS run ON run.run_id = logged.run_id",
            "run.started",
            seen.contains("listing_address") && seen.contains("code") && seen.contains("last_run")};
}

} // namespace katalog_export
