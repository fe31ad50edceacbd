/*
 * Calls the wait hook without re-entry and sets when it is next due.
 */
#include "site/wait_slices.h"

namespace site {

void WaitSlices::SetHook(std::function<void()> hook) {
    hook_ = std::move(hook);
    due_ = Clock::now() + kSlice;
}

void WaitSlices::call() {
    if (calling_) {
        return;
    }
    calling_ = true;
    // The destructor also covers a throwing hook, and counts the slice from its end.
    struct Done {
        WaitSlices& slices;
        ~Done() {
            slices.calling_ = false;
            slices.due_ = Clock::now() + kSlice;
        }
    } done{*this};
    hook_();
}

} // namespace site
