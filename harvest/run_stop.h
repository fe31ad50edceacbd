#pragma once

#include <atomic>
#include <exception>

namespace harvest {

// A request to end a harvest run at its next row boundary: the window's close, a signal to
// katalog-harvest. Request() is async-signal-safe (a lock-free atomic store).
class RunStop {
public:
    void Request() noexcept { requested_.store(true, std::memory_order_relaxed); }
    bool Requested() const noexcept { return requested_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> requested_{false};
    static_assert(std::atomic<bool>::is_always_lock_free);
};

// Thrown by a client's wait hook once a stop is requested, to cut the wait of a fetch. The
// site client abandons that fetch (closing its connection, so that no answer still owed reaches
// a later fetch) and lets it through; RunHarvest catches it and ends as stopped.
class RunStopped : public std::exception {
public:
    const char* what() const noexcept override { return "harvest run stopped"; }
};

} // namespace harvest
