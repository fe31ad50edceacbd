#pragma once

namespace window {

// The system's alert. On X11 each ring is one bell request queued on the toolkit's own display
// connection; Flush sends what is queued in one write. Elsewhere each ring is the toolkit's beep.
class SystemBell {
public:
    // Queues `times` rings. Not heard before the next Flush (or the toolkit's own next flush).
    void Ring(int times = 1);
    void Flush();
};

} // namespace window
