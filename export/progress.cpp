#include "export/progress.h"

#include <algorithm>
#include <string>
#include <unistd.h>

namespace katalog_export {

Progress::Progress(std::int64_t total, bool enabled) : total_(total), enabled_(enabled) {}

Progress::~Progress() {
    if (drawn_) {
        std::fputc('\n', stderr);
    }
}

bool Progress::StderrIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

void Progress::Done(std::int64_t done) {
    if (enabled_) {
        total_ = std::max(total_, done);
        Draw(done, true);
    }
}

void Progress::Draw(std::int64_t done, bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - last_ < std::chrono::milliseconds(100)) {
        return;
    }
    last_ = now;
    constexpr int kWidth = 40;
    const double fraction = total_ > 0 ? std::clamp(double(done) / double(total_), 0.0, 1.0) : 1.0;
    const int filled = int(fraction * kWidth);
    std::string bar(std::size_t(filled), '#');
    bar.append(std::size_t(kWidth - filled), '.');
    std::fprintf(stderr, "\r[%s] %3d%%  %lld records", bar.c_str(), int(fraction * 100),
                 static_cast<long long>(done));
    std::fflush(stderr);
    drawn_ = true;
}

} // namespace katalog_export
