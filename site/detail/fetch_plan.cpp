#include "site/detail/fetch_plan.h"

#include "site/site_errors.h"

namespace site {

void FetchPlan::Set(const QStringList& texts, BodyKind kind, const std::optional<Address>& last) {
    texts_ = texts;
    next_ = 0;
    kind_ = kind;
    window_.clear();
    chain_ = last;
}

void FetchPlan::Clear() {
    Set({}, BodyKind::Page, std::nullopt);
}

PlannedFetch* FetchPlan::At(std::size_t index) {
    while (window_.size() <= index && next_ < texts_.size()) {
        PlannedFetch fetch;
        fetch.text = texts_[next_++];
        fetch.kind = kind_;
        window_.push_back(std::move(fetch));
    }
    return index < window_.size() ? &window_[index] : nullptr;
}

bool FetchPlan::Read(PlannedFetch& fetch) {
    if (!fetch.read) {
        fetch.read = true;
        try {
            fetch.address = ReadAddress(fetch.text, chain_);
            chain_ = fetch.address;
        } catch (const Error&) {
            // Get raises the error itself when it comes to this fetch.
        }
    }
    return fetch.address.has_value();
}

void FetchPlan::PopFront(const std::optional<Address>& last) {
    if (window_.empty()) {
        return;
    }
    // Get read this fetch's address itself: the next one is read against what Get left.
    if (!window_.front().read) {
        chain_ = last;
    }
    window_.pop_front();
}

bool FetchPlan::AnyOnWire() const {
    for (const PlannedFetch& fetch : window_) {
        if (fetch.OnWire() || fetch.CheckOwed() || fetch.Held()) {
            return true;
        }
    }
    return false;
}

} // namespace site
