#pragma once

// The change report's stream, the part of it that the systems do differently.

#include <cstdio>

namespace katalog_harvest {

// Makes `out` carry the report's bytes as the report composed them, its lines ended as on Linux
// and a CSV's rows by "\r\n": in the text mode of Windows' C runtime every "\n" would become
// "\r\n", a CSV row's end "\r\r\n" (report_stream_windows.cpp; nothing to do on Linux).
void CarryBytesAsComposed(std::FILE* out);

} // namespace katalog_harvest
