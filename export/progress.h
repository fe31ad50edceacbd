#pragma once

#include "cli/progress_line.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace katalog_export {

// A progress bar on standard error, drawn only when that is a terminal and at most ten times
// a second. Work without a count of its own (selecting the latest records, writing the
// workbook) shows as a phase after the count. The line is ended on every way out: by the
// destructor, also while an error unwinds, and by the signal handler (interruption.h).
class Progress {
public:
    Progress(std::int64_t total, bool enabled);
    ~Progress(); // ends the bar's line
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    bool Enabled() const { return enabled_; }
    // The number of records the bar counts towards, once known better than at the start.
    void SetTotal(std::int64_t total) { total_ = total; }
    void Update(std::int64_t done) {
        if (enabled_ && (++calls_ & 1023) == 0) {
            Draw(done, false);
        }
    }
    // Every record is through: the bar stands at 100%.
    void Done(std::int64_t done);
    // Names the work now under way, drawn at once; empty for none.
    void Phase(const std::string& text);

    static bool StderrIsTerminal();

private:
    void Draw(std::int64_t done, bool force);

    std::int64_t total_;
    std::int64_t done_ = 0;
    bool enabled_;
    bool finished_ = false;
    bool drawn_ = false;
    std::string phase_;
    std::uint64_t calls_ = 0;
    std::chrono::steady_clock::time_point last_{};
    cli::ProgressLine line_;
};

} // namespace katalog_export
