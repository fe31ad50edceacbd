#pragma once

// While a fetch waits on the site (connecting, sending, reading), the program may have work of
// its own to do now and then (a window repaints and answers the desktop). The waits are cut into
// slices of at most kSlice and the hook is called between them, and between pieces of a body
// that keeps arriving. The waits' deadlines are absolute and stay where they were. Without a hook
// a wait is one piece up to its deadline.

#include <algorithm>
#include <chrono>
#include <functional>

namespace site {

class WaitSlices {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kSlice{50};

    void SetHook(std::function<void()> hook);

    // Where a wait for `deadline` should stop to call the hook: the deadline itself when there
    // is no hook (or the hook is what waits).
    Clock::time_point SliceEnd(Clock::time_point deadline) const {
        return hook_ && !calling_ ? std::min(due_, deadline) : deadline;
    }

    // Calls the hook once a slice has passed since it was last called (or set). A hook that
    // ends up waiting on the site itself is not called again from within.
    void Tick(Clock::time_point now) {
        if (hook_ && now >= due_) {
            Call();
        }
    }

private:
    void Call();

    std::function<void()> hook_;
    Clock::time_point due_{};
    bool calling_ = false;
};

} // namespace site
