#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace katalog_export {

// One value of an exported row, as the catalogue holds it. Text points into storage that
// lives until the next row.
struct Cell {
    enum class Kind { Null, Integer, Real, Text };
    Kind kind = Kind::Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string_view text;

    static Cell Int(std::int64_t value) { return {Kind::Integer, value, 0, {}}; }
    static Cell Number(double value) { return {Kind::Real, 0, value, {}}; }
    static Cell Text(std::string_view value) { return {Kind::Text, 0, 0, value}; }
};

// A value kept past its row (the history holds the first and last record of a code).
struct OwnedCell {
    Cell::Kind kind = Cell::Kind::Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string text;

    OwnedCell() = default;
    explicit OwnedCell(const Cell& cell)
        : kind(cell.kind), integer(cell.integer), real(cell.real), text(cell.text) {}
    Cell View() const { return {kind, integer, real, text}; }
};

// Numbers in the shortest text that reads back to the same value, with "." as the point.
std::string NumberText(double value);
// The plain text of a value: numbers as above, null as empty.
std::string PlainText(const Cell& cell);
// Same value: numbers by value across integer and real, text by bytes, null equals null.
bool SameValue(const Cell& a, const Cell& b);

} // namespace katalog_export
