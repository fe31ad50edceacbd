#pragma once

// The peak memory of this process so far, one form for Linux and one for Windows.

namespace bench_memory {

// The most resident memory (Windows: working set) this process has held so far, in KiB: its own
// alone, whoever started it.
long OwnPeakKiB();

} // namespace bench_memory
