#include "site/detail/chunk_decoder.h"

#include "site/site_errors.h"

#include <algorithm>
#include <cstring>

namespace site {

bool ChunkDecoder::TakeLine(const char*& data, const char* end) {
    const char* lf = static_cast<const char*>(std::memchr(data, '\n', end - data));
    const char* stop = lf ? lf : end;
    line_.append(data, stop - data);
    data = lf ? lf + 1 : end;
    // One byte of slack for the CR that may still precede the LF.
    if (line_.size() > static_cast<qsizetype>(maxLineLength_) + 1) {
        throw ReadLnMaxLineLengthExceeded();
    }
    if (!lf) {
        return false;
    }
    if (line_.endsWith('\r')) {
        line_.chop(1);
    }
    if (line_.size() > static_cast<qsizetype>(maxLineLength_)) {
        throw ReadLnMaxLineLengthExceeded();
    }
    return true;
}

void ChunkDecoder::ReadSize() {
    std::uint64_t size = 0;
    qsizetype digits = 0;
    for (const char c : line_) {
        int value = -1;
        if (c >= '0' && c <= '9') {
            value = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            value = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            value = c - 'A' + 10;
        }
        if (value < 0) {
            break;
        }
        if (size >> 60 != 0) {
            state_ = State::Broken;
            return;
        }
        size = size * 16 + static_cast<std::uint64_t>(value);
        ++digits;
    }
    if (digits == 0) {
        state_ = State::Broken;
        return;
    }
    remaining_ = size;
    state_ = size == 0 ? State::Trailer : State::Data;
}

std::size_t ChunkDecoder::Feed(const char* data, std::size_t size, BodySink& sink) {
    const char* const begin = data;
    const char* end = data + size;
    while (data < end) {
        switch (state_) {
        case State::SizeLine:
            if (!TakeLine(data, end)) {
                return size;
            }
            ReadSize();
            line_.clear();
            break;
        case State::Data: {
            const auto take =
                static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, end - data));
            if (!sink.Append(data, take)) {
                state_ = State::Refused;
                break;
            }
            data += take;
            remaining_ -= take;
            if (remaining_ == 0) {
                state_ = State::DataEnd;
            }
            break;
        }
        case State::DataEnd:
            if (!TakeLine(data, end)) {
                return size;
            }
            line_.clear();
            state_ = State::SizeLine;
            break;
        case State::Trailer:
            if (!TakeLine(data, end)) {
                return size;
            }
            if (line_.isEmpty()) {
                state_ = State::Done;
            }
            line_.clear();
            break;
        case State::Done:
        case State::Broken:
        case State::Refused:
            return static_cast<std::size_t>(data - begin);
        }
    }
    return static_cast<std::size_t>(data - begin);
}

} // namespace site
