#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace katalog_export {

// A point in time as written on a command line, in the form the run log writes its times:
// "2026-12-24T15:46:22.123Z". Accepted: YYYY-MM-DD (the start of that day), optionally
// followed by "T" or a blank and HH:MM, HH:MM:SS or HH:MM:SS.fraction (milliseconds kept), and
// optionally by "Z" or an offset +HH:MM, -HH:MM, +HHMM (subtracted to give UTC). Without an
// offset the time is UTC, as the times in the log are. Nothing for anything else, an impossible
// date (February 30th) included.
std::optional<std::string> NormalizeUtcTime(std::string_view text);

} // namespace katalog_export
