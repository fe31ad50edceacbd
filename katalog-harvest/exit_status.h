#pragma once

#include <stdexcept>
#include <string>

namespace katalog_harvest {

// The process exit statuses, one per kind of outcome a user or a schedule can act on. A stop by
// a signal ends with 128 plus the signal's number (130 SIGINT, 143 SIGTERM, 129 SIGHUP).
enum class ExitStatus : int {
    Ok = 0,
    PageFailed = 1,    // at least one page failed; the others were harvested
    Usage = 2,         // unknown option, bad value, an address list that cannot be read
    NoCatalogue = 3,   // no catalogue file, or one that cannot be opened
    NotACatalogue = 4, // not a database, no table katalog, or one that lacks a column
    ReadOnly = 5,      // the catalogue cannot be written
    DiskFull = 6,      // no space left: the harvest stopped at the page where it happened
    PageEmpty = 7,     // no page failed, but some page held no product row (the site changed?)
};

constexpr int kSignalExitBase = 128;

// A failure that ends the program before or between pages; what() is the whole message.
class HarvestError : public std::runtime_error {
public:
    HarvestError(ExitStatus status, const std::string& message)
        : std::runtime_error(message), status_(status) {}
    ExitStatus Status() const { return status_; }

private:
    ExitStatus status_;
};

} // namespace katalog_harvest
