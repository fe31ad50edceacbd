#pragma once

#include "export/cell.h"

#include <span>
#include <string>
#include <vector>

namespace katalog_export {

// What a column holds, so that a spreadsheet can size and format it.
struct Column {
    enum class Kind { Id, Code, Name, Price, Count, Extension, Date, File };
    std::string name;
    Kind kind;
};

// Receives the exported table row by row, in order.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void Begin(const std::vector<Column>& columns) = 0;
    // picture: the record's picture bytes when pictures are exported, else empty.
    virtual void Row(std::span<const Cell> cells, std::span<const unsigned char> picture) = 0;
    // Completes the output; only then does it carry its name.
    virtual void Finish() = 0;
};

} // namespace katalog_export
