#pragma once

#include "export/options.h"

#include <string>
#include <vector>

namespace katalog_export {

// One export as the options ask. Throws cli::Error; the output carries its name only when
// everything went well.
void Export(const Options& options);

// The whole program: arguments without the program name; messages to standard error.
// Returns the exit code.
int Main(const std::vector<std::string>& arguments);

} // namespace katalog_export
