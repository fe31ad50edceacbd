#pragma once

// Decodes the chunked transfer coding from raw body bytes as they arrive, holding the line limit
// on chunk-size and trailer lines.

#include <QByteArray>
#include <cstddef>
#include <cstdint>

namespace site {

class ChunkDecoder {
public:
    explicit ChunkDecoder(std::size_t maxLineLength) : maxLineLength_(maxLineLength) {}

    // Appends the chunk data found in `data` to `out` (when `out` is not null). Throws
    // ReadLnMaxLineLengthExceeded for an over-long line. Bytes after the last chunk are ignored.
    void Feed(const char* data, std::size_t size, QByteArray* out);

    // The last chunk and the trailer have arrived.
    bool Done() const { return state_ == State::Done; }
    // A chunk-size line held no hexadecimal size.
    bool Broken() const { return state_ == State::Broken; }

private:
    enum class State { SizeLine, Data, DataEnd, Trailer, Done, Broken };
    // Collects one line; true with `line_` complete (line end removed) once its LF arrived.
    bool TakeLine(const char*& data, const char* end);
    void ReadSize();

    std::size_t maxLineLength_;
    State state_ = State::SizeLine;
    QByteArray line_;
    std::uint64_t remaining_ = 0;
};

} // namespace site
