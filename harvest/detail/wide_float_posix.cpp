#include "harvest/detail/wide_float.h"

namespace harvest::detail {

std::from_chars_result ReadWideFloat(const char* first, const char* last, WideFloat& value) {
    return std::from_chars(first, last, value);
}

} // namespace harvest::detail
