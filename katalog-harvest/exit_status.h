#pragma once

#include "cli/error.h"

namespace katalog_harvest {

// The process exit statuses, one per kind of outcome a user or a schedule can act on; failures
// are thrown as cli::Error with one of them. 2, 3 and 4 mean what they mean in every companion. A
// stop ends with 128 plus the signal's number (130 SIGINT, 143 SIGTERM, 129 SIGHUP).
enum class ExitStatus : int {
    Ok = 0,
    PageFailed = 1,                          // at least one page failed; the others were harvested
    Usage = cli::status::kUsage,             // unknown option, bad value, an unreadable list
    NoCatalogue = cli::status::kNoCatalogue, // no catalogue file, or one that cannot be opened
    NotACatalogue = cli::status::kNotACatalogue, // no database, no table katalog, a view, a column
    ReadOnly = 5,                                // the catalogue cannot be written
    DiskFull = 6,  // no space left: the harvest stopped at the page where it happened
    PageEmpty = 7, // no page failed, but some page held no product row (the site changed?)
};

} // namespace katalog_harvest
