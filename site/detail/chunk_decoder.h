#pragma once

// Decodes the chunked transfer coding from raw body bytes as they arrive. Chunk-size, data-end
// and trailer lines keep the line limit; trailer lines, chunk extensions and anything between a
// chunk's data and its line end count against the answer's head cap, so that no endless trailer
// or padding can hold a fetch.

#include "site/detail/body_sink.h"
#include "site/detail/line_collector.h"
#include "site/detail/read_step.h"

#include <cstddef>
#include <cstdint>

namespace site {

class ChunkDecoder {
public:
    ChunkDecoder(std::size_t maxLineLength, HeadBudget& budget)
        : line_(maxLineLength), budget_(budget) {}

    // Hands the chunk data found in `data` to `sink`. Done once the last chunk and the trailer
    // have come (the bytes after them are not taken); Refused when the sink refuses a piece;
    // Broken with Fault() for a size line without a size, an over-long line or a passed head cap.
    ReadStep Feed(const char* data, std::size_t size, BodySink& sink);

    ReadFault Fault() const { return fault_; }

private:
    enum class State { SizeLine, Data, DataEnd, Trailer, Done };
    // Reads the size out of a complete size line; false when it holds none.
    bool ReadSize();

    LineCollector line_;
    HeadBudget& budget_;
    State state_ = State::SizeLine;
    ReadFault fault_ = ReadFault::None;
    std::uint64_t remaining_ = 0;
};

} // namespace site
