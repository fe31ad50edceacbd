#include "harvest/detail/wide_float.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <string>

namespace harvest::detail {

// MinGW's std::from_chars reads a long double through a double, rounding twice; its strtold
// reads the 64-bit mantissa correctly. strtold takes the C locale's decimal point, which is
// put in place of the '.'.
std::from_chars_result ReadWideFloat(const char* first, const char* last, WideFloat& value) {
    std::string text(first, last);
    if (const std::string::size_type point = text.find('.'); point != std::string::npos) {
        text[point] = *std::localeconv()->decimal_point;
    }
    char* end = nullptr;
    errno = 0;
    const long double read = std::strtold(text.c_str(), &end);
    const char* const stop = first + (end - text.c_str());
    if (errno == ERANGE) {
        return {stop, std::errc::result_out_of_range};
    }
    if (end == text.c_str()) {
        return {first, std::errc::invalid_argument};
    }
    value = read;
    return {stop, std::errc()};
}

} // namespace harvest::detail
