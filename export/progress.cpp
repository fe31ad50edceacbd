#include "export/progress.h"

#include "cli/terminal.h"
#include "export/interruption.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace katalog_export {

Progress::Progress(std::int64_t total, bool enabled)
    : total_(total), enabled_(enabled), line_(stderr) {}

Progress::~Progress() {
    // A signal's handler may have ended the line already.
    if (drawn_ && ProgressLineOpen()) {
        line_.End();
        SetProgressLineOpen(false);
    }
}

bool Progress::StderrIsTerminal() {
    return cli::IsTerminal(stderr);
}

void Progress::Done(std::int64_t done) {
    finished_ = true;
    if (enabled_) {
        Draw(done, true);
    }
}

void Progress::Phase(const std::string& text) {
    phase_ = text;
    if (enabled_) {
        Draw(done_, true);
    }
}

void Progress::Draw(std::int64_t done, bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - last_ < std::chrono::milliseconds(100)) {
        return;
    }
    last_ = now;
    done_ = done;
    constexpr int kWidth = 40;
    // The total is an estimate (the highest row id); only the end is certain.
    const double fraction = finished_    ? 1.0
                            : total_ > 0 ? std::clamp(double(done) / double(total_), 0.0, 0.99)
                                         : 0.0;
    const int filled = int(fraction * kWidth);
    std::string bar(std::size_t(filled), '#');
    bar.append(std::size_t(kWidth - filled), '.');
    // Open from before the first byte: a signal during the drawing ends the line.
    SetProgressLineOpen(true);
    drawn_ = true;
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", int(fraction * 100));
    line_.Draw("[" + bar + "] " + percent + "  " + std::to_string(done) + " records" +
               (phase_.empty() ? "" : ", ") + phase_);
}

} // namespace katalog_export
