/*
 * Reads a date with an optional time and offset and rewrites it as UTC with milliseconds. Number
 * reads each fixed-width field and yields nothing rather than run past the end, which lets its
 * callers test separators by index afterwards. Behind the date a cursor steps over each optional
 * part, and the text is accepted only if the cursor stops exactly at its end. The offset is then
 * subtracted on a chrono time point, so it can carry into another day, month or year.
 */
#include "export/utc_time.h"

#include <chrono>
#include <cstdio>

namespace katalog_export {
namespace {

// Reads exactly `digits` decimal digits at text[at].
std::optional<int> Number(std::string_view text, std::size_t at, std::size_t digits) {
    if (at + digits > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

} // namespace

std::optional<std::string> NormalizeUtcTime(std::string_view text) {
    using namespace std::chrono;
    const auto year = Number(text, 0, 4), month = Number(text, 5, 2), day = Number(text, 8, 2);
    // The separators are indexed only once all three numbers were read, which proves at least 10
    // characters; tested first, they could lie past the end of a short text.
    if (!year || !month || !day || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    const year_month_day date{std::chrono::year(*year), std::chrono::month(unsigned(*month)),
                              std::chrono::day(unsigned(*day))};
    if (!date.ok()) {
        return std::nullopt;
    }
    std::size_t at = 10;
    int hour = 0, minute = 0, second = 0, millisecond = 0, offsetMinutes = 0;
    // ISO 8601 lets the time's "T" and the "Z" be written in lower case, and an offset be whole
    // hours ("+03").
    if (at < text.size() && (text[at] == 'T' || text[at] == 't' || text[at] == ' ')) {
        const auto h = Number(text, at + 1, 2), m = Number(text, at + 4, 2);
        if (!h || !m || text[at + 3] != ':' || *h > 23 || *m > 59) {
            return std::nullopt;
        }
        hour = *h;
        minute = *m;
        at += 6;
        if (at < text.size() && text[at] == ':') {
            const auto s = Number(text, at + 1, 2);
            if (!s || *s > 59) {
                return std::nullopt;
            }
            second = *s;
            at += 3;
            if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
                std::size_t digits = 0;
                for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
                    // Digits after the third are passed over, so the fraction is cut, not rounded:
                    // ".1239" gives 123.
                    if (digits < 3) {
                        millisecond = millisecond * 10 + (text[at] - '0');
                    }
                }
                if (digits == 0) {
                    return std::nullopt;
                }
                // A short fraction is scaled to thousandths: ".5" is read as 5 and becomes 500.
                for (; digits < 3; ++digits) {
                    millisecond *= 10;
                }
            }
        }
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            const int sign = text[at] == '-' ? -1 : 1;
            const auto h = Number(text, at + 1, 2);
            const bool hoursOnly = at + 3 == text.size();
            const bool colon = at + 3 < text.size() && text[at + 3] == ':';
            // Minutes default to 0 only when the text ends right after the hours; "+03:" still
            // fails in Number.
            const auto m =
                hoursOnly ? std::optional<int>(0) : Number(text, at + (colon ? 4 : 3), 2);
            if (!h || !m || *h > 23 || *m > 59) {
                return std::nullopt;
            }
            offsetMinutes = sign * (*h * 60 + *m);
            at += hoursOnly ? 3 : colon ? 6 : 5;
        } else if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
            ++at;
        }
    }
    // Also refuses a zone directly after a date: "2026-12-24Z" leaves the cursor at 10 of 11.
    if (at != text.size()) {
        return std::nullopt;
    }
    const sys_time<milliseconds> local = sys_days(date) + hours(hour) + minutes(minute) +
                                         seconds(second) + milliseconds(millisecond);
    const sys_time<milliseconds> utc = local - minutes(offsetMinutes);
    // Rounds to the earlier day even before 1970, so the time of day is never negative.
    // 2026-01-01T01:30+03:00 becomes 22:30 on 2025-12-31.
    const sys_days utcDay = floor<days>(utc);
    const year_month_day utcDate(utcDay);
    const hh_mm_ss<milliseconds> time(utc - utcDay);
    char out[64];
    std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(utcDate.year()),
                  unsigned(utcDate.month()), unsigned(utcDate.day()), int(time.hours().count()),
                  int(time.minutes().count()), int(time.seconds().count()),
                  int(time.subseconds().count()));
    return std::string(out);
}

} // namespace katalog_export
