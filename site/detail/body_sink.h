#pragma once

// Where the body of one answer goes: appended to the caller's buffer, or only counted when the
// answer fails. The buffer never grows ahead of what arrived by more than a small step, whatever
// the answer announced, and never past the limit.

#include <QByteArray>
#include <cstdint>

namespace site {

class BodySink {
public:
    // `buffer` null: the bytes are counted and dropped.
    BodySink(QByteArray* buffer, std::int64_t limit) : buffer_(buffer), limit_(limit) {}

    // False, taking nothing, when the bytes would make the body longer than the limit.
    [[nodiscard]] bool Append(const char* data, std::size_t size);

    // The answer announced this many body bytes: no room is made beyond them.
    void Expect(std::int64_t total) { expected_ = total; }

    std::int64_t Received() const { return received_; }
    std::int64_t Limit() const { return limit_; }

    // The body is complete: the buffer gives back the room it holds beyond its bytes.
    void Finish();

private:
    QByteArray* buffer_;
    std::int64_t limit_;
    std::int64_t received_ = 0;
    std::int64_t expected_ = -1;
};

} // namespace site
