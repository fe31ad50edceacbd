/*
 * Splits arriving bytes into lines across calls: Take appends to line_ until an LF, and complete_
 * makes the following call empty it first.
 */
#include "site/detail/line_collector.h"

#include <cstring>

namespace site {

LineCollector::State LineCollector::Take(const char*& data, const char* end) {
    if (complete_) {
        line_.truncate(0);
        complete_ = false;
    }
    const char* lf = static_cast<const char*>(std::memchr(data, '\n', end - data));
    const char* stop = lf ? lf : end;
    line_.append(data, stop - data);
    data = lf ? lf + 1 : end;
    // One byte of slack for the CR that may still precede the LF.
    if (static_cast<std::size_t>(line_.size()) > maxLength_ + 1) {
        return State::TooLong;
    }
    if (!lf) {
        return State::Partial;
    }
    if (line_.endsWith('\r')) {
        line_.chop(1);
    }
    // With a limit of 10, 11 bytes get this far; they fit only if the last was a CR, now chopped.
    if (static_cast<std::size_t>(line_.size()) > maxLength_) {
        return State::TooLong;
    }
    complete_ = true;
    return State::Complete;
}

} // namespace site
