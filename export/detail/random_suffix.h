#pragma once

#include <string>

namespace katalog_export::detail {

// Eight random letters and digits for a temporary name.
std::string RandomSuffix();

} // namespace katalog_export::detail
