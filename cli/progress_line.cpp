/*
 * Redraws a line by going back to its start with a carriage return and overwriting it. Whether the
 * terminal can erase is asked once, at construction; otherwise shown_ carries the length of one
 * drawing to the next call, which pads with spaces.
 */
#include "cli/progress_line.h"

#include "cli/terminal.h"

#include <string>

namespace cli {
namespace {

constexpr std::string_view kEraseToEnd = "\x1b[K";

// The first `columns` characters of UTF-8 text (every character taken as one column).
std::string_view Fitted(std::string_view text, std::size_t columns) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut falls
        // before a lead byte: "äbc" cut to 2 columns keeps the 3 bytes of "äb".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters++ == columns) {
            return text.substr(0, i);
        }
    }
    return text;
}

std::size_t Characters(std::string_view text) {
    std::size_t characters = 0;
    for (const char c : text) {
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return characters;
}

} // namespace

ProgressLine::ProgressLine(std::FILE* out) : out_(out), vt_(TakesVtSequences(out)) {}

void ProgressLine::Draw(std::string_view text) {
    // The last column stays empty: some terminals wrap as soon as it is written.
    if (const int columns = TerminalColumns(out_); columns > 1) {
        text = Fitted(text, std::size_t(columns - 1));
    }
    std::string line = "\r" + std::string(text);
    const std::size_t characters = Characters(text);
    if (vt_) {
        line += kEraseToEnd;
    } else if (characters < shown_) {
        // After 10 characters, a text of 7 gets 3 spaces.
        line.append(shown_ - characters, ' ');
    }
    shown_ = characters;
    std::fputs(line.c_str(), out_);
    std::fflush(out_);
}

void ProgressLine::Clear() {
    std::string line = "\r";
    if (vt_) {
        line += kEraseToEnd;
    } else if (shown_ > 0) {
        // The second return brings the cursor back from behind the spaces.
        line += std::string(shown_, ' ') + '\r';
    }
    shown_ = 0;
    std::fputs(line.c_str(), out_);
    std::fflush(out_);
}

void ProgressLine::End() {
    shown_ = 0;
    std::fputc('\n', out_);
    std::fflush(out_);
}

} // namespace cli
