/*
 * Asks the Windows process API for the peak working set and turns bytes into KiB; 0 means the
 * query failed.
 */
#include "peak_memory.h"

#include <windows.h>
// psapi.h takes windows.h's types.
#include <psapi.h>

namespace bench_memory {

long OwnPeakKiB() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
        return 0;
    }
    return static_cast<long>(counters.PeakWorkingSetSize / 1024);
}

} // namespace bench_memory
