#pragma once

// Decodes the chunked transfer coding from raw body bytes as they arrive, holding the line limit
// on chunk-size and trailer lines.

#include "site/detail/body_sink.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

namespace site {

class ChunkDecoder {
public:
    explicit ChunkDecoder(std::size_t maxLineLength) : maxLineLength_(maxLineLength) {}

    // Hands the chunk data found in `data` to `sink` and returns how many bytes it consumed: all
    // of them, unless the last chunk and its trailer end before, the size line is broken or the
    // sink refuses a piece. Throws ReadLnMaxLineLengthExceeded for an over-long line.
    std::size_t Feed(const char* data, std::size_t size, BodySink& sink);

    // The last chunk and the trailer have arrived.
    bool Done() const { return state_ == State::Done; }
    // A chunk-size line held no hexadecimal size.
    bool Broken() const { return state_ == State::Broken; }
    // The sink refused chunk data: the body is longer than its limit.
    bool Refused() const { return state_ == State::Refused; }

private:
    enum class State { SizeLine, Data, DataEnd, Trailer, Done, Broken, Refused };
    // Collects one line; true with `line_` complete (line end removed) once its LF arrived.
    bool TakeLine(const char*& data, const char* end);
    void ReadSize();

    std::size_t maxLineLength_;
    State state_ = State::SizeLine;
    QByteArray line_;
    std::uint64_t remaining_ = 0;
};

} // namespace site
