/*
 * Leaves the stream alone: Linux does not translate line ends.
 */
#include "katalog-harvest/report_stream.h"

namespace katalog_harvest {

void CarryBytesAsComposed(std::FILE*) {}

} // namespace katalog_harvest
