#include "export/harvest_dates.h"

#include "export/catalogue.h"
#include "store/errors.h"

#include <set>

namespace katalog_export {
namespace {

// A UTC time as the run log writes it, up to its seconds: 2026-12-24T15:46:22.
const char* const kTimeGlob =
    "[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-5]"
    "[0-9]";

std::set<std::string> ColumnsOf(const Catalogue& catalogue, const std::string& table) {
    std::set<std::string> names;
    Cursor info(catalogue, "PRAGMA table_info(\"" + table + "\")");
    while (info.Next()) {
        // Field 1 of a table_info row is the column's name. A table that does not exist yields no
        // rows, so the set stays empty.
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
    // The log's tables may come from anywhere: one run for each record (the latest, where a
    // table without a key names several), one start for each run, and only a start written as
    // the log writes it (UTC, ISO 8601, with or without milliseconds) counts as a date.
    const std::set<std::string> seen = ColumnsOf(catalogue, "harvest_seen");
    return {true,
            " LEFT JOIN (SELECT record_id, max(run_id) AS run_id FROM harvest_record GROUP BY "
            "record_id) AS logged ON logged.record_id = katalog.rowid"
            " LEFT JOIN (SELECT run_id, min(started) AS started FROM harvest_run GROUP BY run_id)"
            " AS run ON run.run_id = logged.run_id",
            std::string("(CASE WHEN typeof(run.started) = 'text' AND (run.started GLOB '") +
                kTimeGlob + "Z' OR run.started GLOB '" + kTimeGlob +
                ".[0-9][0-9][0-9]Z') AND julianday(run.started) IS NOT NULL THEN run.started "
                "END)",
            seen.contains("listing_address") && seen.contains("code") && seen.contains("last_run")};
}

} // namespace katalog_export
