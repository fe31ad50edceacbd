#pragma once

#include <atomic>

namespace store {

// A request to end the store's work at once: a window's close, a signal. A connection that is
// given one interrupts the statement it is running when the request comes (see
// Connection::SetStop). Request() is async-signal-safe (a lock-free atomic store).
class StopRequest {
public:
    void Request() noexcept { requested_.store(true, std::memory_order_relaxed); }
    bool Requested() const noexcept { return requested_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> requested_{false};
    static_assert(std::atomic<bool>::is_always_lock_free);
};

} // namespace store
