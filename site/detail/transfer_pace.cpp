#include "site/detail/transfer_pace.h"

#include <algorithm>

namespace site {

TransferPace::TransferPace(std::chrono::milliseconds idle, std::chrono::milliseconds window,
                           std::uint64_t minimum, Clock::time_point start)
    : idle_(idle), window_(window), minimum_(minimum), start_(start), lastArrival_(start) {}

void TransferPace::Received(std::uint64_t bytes, Clock::time_point now) {
    if (bytes == 0) {
        return;
    }
    lastArrival_ = now;
    while (!recent_.empty() && recent_.front().at + window_ <= now) {
        recentBytes_ -= recent_.front().bytes;
        recent_.pop_front();
    }
    recent_.push_back({now, bytes});
    recentBytes_ += bytes;
    while (recent_.size() > 1 && recentBytes_ - recent_.front().bytes >= minimum_) {
        recentBytes_ -= recent_.front().bytes;
        recent_.pop_front();
    }
}

TransferPace::Clock::time_point TransferPace::Deadline() const {
    const Clock::time_point idle = lastArrival_ + idle_;
    if (minimum_ == 0) {
        return idle;
    }
    // Short of the minimum, the first whole window ends the fetch; with it, the window fails
    // once the oldest arrival that makes it up falls out.
    const Clock::time_point slow =
        recentBytes_ < minimum_ ? start_ + window_ : recent_.front().at + window_;
    return std::min(idle, slow);
}

} // namespace site
