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
    // Answers owed at once on the one connection when requests go ahead, the checks of their
    // pairing included: a connection starts at aheadFirst, and each check that comes back in its
    // place doubles it up to `ahead`. From one request to the one `ahead` later is one round trip,
    // so the depth bounds the harvest over a slow link: 150 ms away, 2,000 pictures of 3 KB take
    // 2.4 s at 256 and 0.9 s at 1,024. Nothing is at stake in starting deep: no answer is taken
    // before a check behind it confirms it, a site that mishandles them costs the same whatever
    // the depth, and the requests the site has not read wait in the connection's outbox, never in
    // a blocking send. A keep-alive limit the site has shown bounds the depth too.
    std::size_t ahead = 1024;
    std::size_t aheadFirst = 1024;
    // An answer asked ahead that has not begun this long after the client started waiting for
    // it is taken for one the site will never send: the rest go one at a time. A site that takes
    // requests ahead begins each answer as soon as the one before it is out, so even 150 ms away
    // it begins well within this; a site that ignores them costs this once per client, far
    // below the 60 s a silent site costs a read.
    std::chrono::milliseconds aheadStart{std::chrono::seconds(5)};
};

// What a fetch is for: it decides the body limit.
enum class BodyKind { Page, Picture };

} // namespace site
