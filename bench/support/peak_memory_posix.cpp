#include "peak_memory.h"

#include <fstream>
#include <string>

namespace bench_memory {

// The kernel's high-water mark: a spawned process's rusage would also count the memory of the
// process that spawned it.
long OwnPeakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

} // namespace bench_memory
