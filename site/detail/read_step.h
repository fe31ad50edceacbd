#pragma once

// What reading a piece of an answer came to, and how many of the bytes offered it took.

#include <cstddef>

namespace site {

enum class ReadStatus {
    NeedMore, // every byte taken; the answer goes on
    Done,     // the answer is complete; the bytes not taken belong to what follows it
    Refused,  // the body would pass its limit
    Broken,   // the answer cannot be read on (ReadFault says why)
};

enum class ReadFault {
    None,
    LineTooLong,   // a status, header, chunk-size or trailer line over the line limit
    HeadTooLarge,  // the heads and trailer over the head cap
    NotHttp,       // a first line that does not begin with "HTTP/" and a version
    Informational, // a 1xx head other than 100: what follows cannot be told from the next answer
    BadChunkSize,  // a chunk-size line without a hexadecimal size
    ClosedEarly,   // the site closed while a head or a chunk was awaited
};

struct ReadStep {
    ReadStatus status = ReadStatus::NeedMore;
    std::size_t used = 0;
};

} // namespace site
