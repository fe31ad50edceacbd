#include "site/detail/body_sink.h"

#include <algorithm>

namespace site {

namespace {

// Room is added in steps that double with the body up to this size and stay at it beyond, so
// the spare room stays below it while a large body costs few reallocations.
constexpr std::int64_t kLargestStep = std::int64_t{8} << 20;
constexpr std::int64_t kSmallestStep = std::int64_t{16} << 10;

} // namespace

bool BodySink::Append(const char* data, std::size_t size) {
    const auto length = static_cast<std::int64_t>(size);
    if (length > limit_ - received_) {
        return false;
    }
    received_ += length;
    if (!buffer_) {
        return true;
    }
    const std::int64_t held = buffer_->size();
    if (held + length > buffer_->capacity()) {
        const std::int64_t step = std::clamp(held, kSmallestStep, kLargestStep);
        std::int64_t room = std::min(std::max(step, length), limit_ - received_ + length);
        if (expected_ >= received_) {
            room = std::min(room, std::max(length, expected_ - received_ + length));
        }
        buffer_->reserve(static_cast<qsizetype>(held + room));
    }
    buffer_->append(data, static_cast<qsizetype>(length));
    return true;
}

void BodySink::Finish() {
    if (buffer_ && buffer_->capacity() > buffer_->size()) {
        buffer_->squeeze();
    }
}

} // namespace site
