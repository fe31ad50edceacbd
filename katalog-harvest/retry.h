#pragma once

// When a page is tried again: its listing page could not be fetched for a reason that passes
// with time (the fetch timed out, the connection was refused, the site answered 429 Too Many
// Requests or 503 Service Unavailable). The pause grows with each try (2 s, 4 s, 8 s ...); a
// Retry-After of the answer (seconds or an HTTP date) is honoured instead, up to two minutes, so
// a site cannot hold a schedule for longer. Anything else fails the page at once.

#include <QDateTime>
#include <chrono>
#include <exception>
#include <optional>
#include <string>

namespace katalog_harvest {

inline constexpr std::chrono::seconds kFirstRetryPause{2};
inline constexpr std::chrono::seconds kRetryPauseLimit{120};

// The pause before try number attempt + 2 after `error` ended try attempt + 1; nullopt when
// the error is not one that passes.
std::optional<std::chrono::milliseconds> RetryPause(const std::exception& error, int attempt);

// A Retry-After value as a pause from `now`, bounded by kRetryPauseLimit; nullopt when it is
// neither a number of seconds nor an HTTP date.
std::optional<std::chrono::milliseconds> RetryAfterPause(const std::string& value,
                                                         const QDateTime& now);

} // namespace katalog_harvest
