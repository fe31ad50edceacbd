#pragma once

// How long and how large one fetch may get. The defaults are the program's; tests pass shorter
// ones.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace site {

struct Limits {
    std::chrono::milliseconds connect{std::chrono::seconds(30)};
    // A read fails when nothing at all arrives for this long.
    std::chrono::milliseconds read{std::chrono::seconds(60)};
    // ... and when fewer than slowMinimum bytes arrive in any slowWindow of the fetch, so that a
    // site sending a byte now and then cannot hold the window for days.
    std::chrono::milliseconds slowWindow{std::chrono::seconds(60)};
    std::uint64_t slowMinimum = 6000;
    // The longest body accepted for each kind of fetch.
    std::int64_t page = std::int64_t{256} << 20;
    std::int64_t picture = std::int64_t{64} << 20;
    // Planned requests in flight on the one connection at most, the one Get reads included.
    std::size_t ahead = 16;
    // An answer asked ahead that has not begun this long after the client started waiting for
    // it is taken for one the site will never send: the rest go one at a time.
    std::chrono::milliseconds aheadStart{std::chrono::seconds(5)};
};

// What a fetch is for: it decides the body limit.
enum class BodyKind { Page, Picture };

} // namespace site
