#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace katalog_export {

// A progress bar on standard error, drawn only when that is a terminal and at most ten times
// a second.
class Progress {
public:
    Progress(std::int64_t total, bool enabled);
    ~Progress(); // ends the bar's line
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Update(std::int64_t done) {
        if (enabled_ && (++calls_ & 1023) == 0) {
            Draw(done, false);
        }
    }
    void Done(std::int64_t done);

    static bool StderrIsTerminal();

private:
    void Draw(std::int64_t done, bool force);

    std::int64_t total_;
    bool enabled_;
    bool drawn_ = false;
    std::uint64_t calls_ = 0;
    std::chrono::steady_clock::time_point last_{};
};

} // namespace katalog_export
