#pragma once

// One line of progress on a terminal, redrawn in place. Each drawing goes back to the line's
// start, is cut to the terminal's width (a longer one would wrap, and the next drawing would land
// on the line below), and clears what a longer drawing before it left: with the VT sequence
// "erase to the end of the line" where the terminal takes it, with spaces where it does not
// (TERM=dumb, an old Windows console).

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace cli {

class ProgressLine {
public:
    explicit ProgressLine(std::FILE* out);

    // Draws the text (one line, no control characters) in place of the last drawing.
    void Draw(std::string_view text);
    // Empties the line and leaves the cursor at its start, for a line of text to take its place.
    void Clear();
    // Ends the line with the last drawing left standing.
    void End();

private:
    std::FILE* out_;
    bool vt_;
    std::size_t shown_ = 0; // characters of the last drawing, which spaces must cover
};

} // namespace cli
