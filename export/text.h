#pragma once

#include <string>
#include <string_view>

namespace katalog_export {

// Appends `text` as valid UTF-8: each maximal ill-formed subsequence becomes one U+FFFD, as
// Unicode recommends (and as Python's "replace" decodes), so both formats show the same text.
// NUL and every other valid character is kept.
void AppendValidUtf8(std::string& out, std::string_view text);
// True when AppendValidUtf8 would change nothing.
bool IsValidUtf8(std::string_view text);

// The text of a spreadsheet cell (OOXML ST_Xstring): valid UTF-8 as above, NUL (which XML
// cannot carry at all) as "_x0000_", and a literal "_xHHHH_" in the text with its underscore
// escaped as "_x005F_", so that a spreadsheet reads back exactly the catalogue's characters.
// The other control characters the library escapes itself. A longer text is cut at a character
// boundary so that `out` grows by at most maxBytes.
void AppendCellText(std::string& out, std::string_view text, std::size_t maxBytes);

} // namespace katalog_export
