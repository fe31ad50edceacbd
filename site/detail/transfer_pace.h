#pragma once

// Watches the bytes of one fetch as they arrive: the fetch is too slow once nothing has come for
// the idle limit, or once fewer than a minimum of bytes came within the last window.

#include <chrono>
#include <cstdint>
#include <deque>

namespace site {

class TransferPace {
public:
    using Clock = std::chrono::steady_clock;

    TransferPace(std::chrono::milliseconds idle, std::chrono::milliseconds window,
                 std::uint64_t minimum, Clock::time_point start);

    void Received(std::uint64_t bytes, Clock::time_point now);

    // The moment the fetch becomes too slow unless more bytes arrive before it.
    Clock::time_point Deadline() const;
    bool Expired(Clock::time_point now) const { return now >= Deadline(); }

private:
    struct Arrival {
        Clock::time_point at;
        std::uint64_t bytes;
    };

    std::chrono::milliseconds idle_;
    std::chrono::milliseconds window_;
    std::uint64_t minimum_;
    Clock::time_point start_;
    Clock::time_point lastArrival_;
    // The latest arrivals, just enough of them to make up the minimum: an older arrival only
    // matters while the newer ones fall short of it. At most `minimum` entries.
    std::deque<Arrival> recent_;
    std::uint64_t recentBytes_ = 0;
};

} // namespace site
