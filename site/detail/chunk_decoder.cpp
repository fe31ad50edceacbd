/*
 * Walks a chunked body as a state machine: a size line, that many data bytes, the line end after
 * them, then the next size line, until a size of zero leads to the trailer and its empty line to
 * Done. The state, the bytes still due and the partly read line last between calls, so a piece may
 * break off anywhere. Data goes straight to the sink, while lines are collected first and their
 * excess is charged to the budget shared with the answer's heads.
 */
#include "site/detail/chunk_decoder.h"

#include <algorithm>

namespace site {

namespace {

// Size digits beyond this many are padding: they count against the head cap.
constexpr qsizetype kPlainSizeDigits = 16;

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

bool ChunkDecoder::ReadSize() {
    const QByteArray& line = line_.Line();
    std::uint64_t size = 0;
    qsizetype digits = 0;
    // Reading stops at the first character that is no hex digit, so "1A;name=x" gives 26.
    for (const char c : line) {
        const int value = HexValue(c);
        if (value < 0) {
            break;
        }
        // With any of the top four bits set, another digit would overflow. Sixteen digits F still
        // fit and a seventeenth is refused, while leading zeros may run on.
        if (size >> 60 != 0) {
            return false;
        }
        size = size * 16 + static_cast<std::uint64_t>(value);
        ++digits;
    }
    if (digits == 0) {
        return false;
    }
    remaining_ = size;
    return true;
}

ReadStep ChunkDecoder::Feed(const char* data, std::size_t size, BodySink& sink) {
    const char* const begin = data;
    const char* const end = data + size;
    const auto taken = [&] { return static_cast<std::size_t>(data - begin); };
    const auto broken = [&](ReadFault fault) {
        fault_ = fault;
        return ReadStep{ReadStatus::Broken, taken()};
    };
    while (data < end) {
        if (state_ == State::Data) {
            // `remaining_` is above zero in this state, since a zero size goes to the trailer, so
            // each pass moves forward.
            const auto take =
                static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, end - data));
            if (!sink.Append(data, take)) {
                return {ReadStatus::Refused, taken()};
            }
            data += take;
            remaining_ -= take;
            if (remaining_ == 0) {
                state_ = State::DataEnd;
            }
            continue;
        }
        if (state_ == State::Done) {
            break;
        }
        const char* const from = data;
        const LineCollector::State line = line_.Take(data, end);
        if (line == LineCollector::State::TooLong) {
            return broken(ReadFault::LineTooLong);
        }
        // Trailer lines count whole, as they come; the other lines count once complete, for
        // what they hold beyond the plain framing (the line limit bounds them meanwhile).
        if (state_ == State::Trailer && !budget_.Spend(static_cast<std::size_t>(data - from))) {
            return broken(ReadFault::HeadTooLarge);
        }
        if (line == LineCollector::State::Partial) {
            continue;
        }
        const QByteArray& text = line_.Line();
        std::size_t extra = 0;
        switch (state_) {
        case State::SizeLine: {
            if (!ReadSize()) {
                return broken(ReadFault::BadChunkSize);
            }
            qsizetype digits = 0;
            while (digits < text.size() && HexValue(text[digits]) >= 0) {
                ++digits;
            }
            // "5;ab" costs 3 for what follows its digit; a bare size of 20 digits costs 4.
            extra = static_cast<std::size_t>(text.size() - std::min(digits, kPlainSizeDigits));
            state_ = remaining_ == 0 ? State::Trailer : State::Data;
            break;
        }
        case State::DataEnd:
            // This line is normally empty and costs nothing; text found here is skipped but
            // charged.
            extra = static_cast<std::size_t>(text.size());
            state_ = State::SizeLine;
            break;
        case State::Trailer:
            if (text.isEmpty()) {
                state_ = State::Done;
            }
            break;
        // Both states are dealt with before a line is read.
        case State::Data:
        case State::Done:
            break;
        }
        if (!budget_.Spend(extra)) {
            return broken(ReadFault::HeadTooLarge);
        }
    }
    return {state_ == State::Done ? ReadStatus::Done : ReadStatus::NeedMore, taken()};
}

} // namespace site
