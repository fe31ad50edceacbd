#pragma once

// A price is read with a 64-bit mantissa (long double where it has one) and then rounded to
// double, so a decimal close to the middle of two doubles rounds as that wider reading does.

#include <charconv>
#include <limits>
#include <type_traits>

namespace harvest::detail {

using WideFloat =
    std::conditional_t<std::numeric_limits<long double>::digits == 64, long double, double>;

// Reads a decimal in the "C" form (digits, '.', digits, an optional exponent), correctly
// rounded to WideFloat, as std::from_chars does: result_out_of_range when it is too large or
// too small for it.
std::from_chars_result ReadWideFloat(const char* first, const char* last, WideFloat& value);

} // namespace harvest::detail
