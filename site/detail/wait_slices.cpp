#include "site/detail/wait_slices.h"

#include <QScopeGuard>

namespace site {

void WaitSlices::SetHook(std::function<void()> hook) {
    hook_ = std::move(hook);
    due_ = Clock::now() + kSlice;
}

void WaitSlices::Call() {
    if (calling_) {
        return;
    }
    calling_ = true;
    // Also when the hook throws: the next slice is counted from the hook's end.
    const auto done = qScopeGuard([this] {
        calling_ = false;
        due_ = Clock::now() + kSlice;
    });
    hook_();
}

} // namespace site
