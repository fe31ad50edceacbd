/*
 * Turns cells into text and compares them, with integers and reals treated as one family of
 * numbers.
 */
#include "export/cell.h"

#include <charconv>

namespace katalog_export {

std::string NumberText(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    // to_chars writes no terminating NUL, so result.ptr marks the end. A real 2.0 gives "2", the
    // same text as the integer 2.
    return std::string(text, result.ptr);
}

std::string PlainText(const Cell& cell) {
    switch (cell.kind) {
    case Cell::Kind::Integer:
        return std::to_string(cell.integer);
    case Cell::Kind::Real:
        return NumberText(cell.real);
    case Cell::Kind::Text:
        return std::string(cell.text);
    case Cell::Kind::Null:
        break;
    }
    return {};
}

bool SameValue(const Cell& a, const Cell& b) {
    const auto numeric = [](const Cell& c) {
        return c.kind == Cell::Kind::Integer || c.kind == Cell::Kind::Real;
    };
    const auto asDouble = [](const Cell& c) {
        return c.kind == Cell::Kind::Integer ? double(c.integer) : c.real;
    };
    if (numeric(a) && numeric(b)) {
        // Two integers are compared as such, because double would merge neighbours like
        // 9007199254740992 and 9007199254740993.
        if (a.kind == Cell::Kind::Integer && b.kind == Cell::Kind::Integer) {
            return a.integer == b.integer;
        }
        return asDouble(a) == asDouble(b);
    }
    // No conversion between kinds: the text "5" differs from the number 5, and null from empty
    // text.
    if (a.kind != b.kind) {
        return false;
    }
    return a.kind == Cell::Kind::Null || a.text == b.text;
}

} // namespace katalog_export
