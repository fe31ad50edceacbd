#pragma once

#include <string>

namespace katalog_export {

class Catalogue;

// How a query over katalog learns when each record was harvested: the start of the run that
// stored it, from the run log's tables beside katalog (store/run_log.h), joined by the
// record's row id. A catalogue without the log, or with tables of another shape, knows no
// dates: every record's date is then null. Each record gets one date at most, whatever
// duplicates the tables hold, and a start that is not a time as the log writes it is null.
struct HarvestDates {
    bool logged = false;
    // Joined after "FROM katalog"; empty without a log.
    std::string join;
    // The record's harvest start as an SQL expression (text, UTC, ISO 8601), "NULL" without
    // a log.
    std::string started;
    // The catalogue keeps harvest_seen (katalog-harvest --store changes): which runs of a page
    // listed each code, so when a code was last listed and whether it has vanished.
    bool seen = false;
};

HarvestDates FindHarvestDates(const Catalogue& catalogue);

} // namespace katalog_export
