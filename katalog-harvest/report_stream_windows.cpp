/*
 * Flushes first, so earlier text leaves in the old mode, then switches to binary.
 */
#include "katalog-harvest/report_stream.h"

#include <fcntl.h>
#include <io.h>

namespace katalog_harvest {

void CarryBytesAsComposed(std::FILE* out) {
    std::fflush(out);
    ::_setmode(::_fileno(out), _O_BINARY);
}

} // namespace katalog_harvest
