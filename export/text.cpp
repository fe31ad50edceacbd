/*
 * Repairs arbitrary bytes into valid UTF-8 and escapes them for spreadsheet cells. One classifier,
 * SequenceAt, says how many bytes at a position form a character or an ill-formed unit, and the
 * repairing and checking loops advance by its answer. Cell text takes two passes: the bytes are
 * repaired first, so the pass that escapes and cuts can count on whole characters.
 */
#include "export/text.h"

namespace katalog_export {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed sequence at text[i], or the length of its maximal ill-formed
// prefix as a negative number (at least one byte).
int SequenceAt(std::string_view text, std::size_t i) {
    // A plain char may be signed, so 0xC3 could compare as a negative number without the cast.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        return 1;
    }
    int length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The narrowed second byte shuts out overlong forms (after E0 and F0), surrogates (after
        // ED) and values above U+10FFFF (after F4).
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return -1;
    }
    for (int k = 1; k < length; ++k) {
        if (i + std::size_t(k) >= text.size()) {
            // The k bytes accepted so far are the ill-formed unit. E2 82 at the end of the text
            // gives -2; E2 41 gives -1, so the 41 is read again as a character of its own.
            return -k;
        }
        const unsigned char next = byte(i + std::size_t(k));
        const bool fits = k == 1 ? next >= low && next <= high : (next & 0xC0) == 0x80;
        if (!fits) {
            return -k;
        }
    }
    return length;
}

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

void AppendValidUtf8(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // Plain ASCII runs are copied whole.
        std::size_t run = i;
        while (run < text.size() && static_cast<unsigned char>(text[run]) < 0x80) {
            ++run;
        }
        out.append(text.substr(i, run - i));
        i = run;
        if (i == text.size()) {
            break;
        }
        const int length = SequenceAt(text, i);
        if (length > 0) {
            out.append(text.substr(i, std::size_t(length)));
            i += std::size_t(length);
        } else {
            out.append(kReplacement);
            i += std::size_t(-length);
        }
    }
}

bool IsValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const int length = SequenceAt(text, i);
        if (length < 0) {
            return false;
        }
        i += std::size_t(length);
    }
    return true;
}

void AppendCellText(std::string& out, std::string_view text, std::size_t maxBytes) {
    std::string valid;
    AppendValidUtf8(valid, text);
    // Counted from the length on entry, so what `out` already holds does not use up the allowance.
    const std::size_t limit = out.size() + maxBytes;
    std::size_t i = 0;
    while (i < valid.size()) {
        std::string_view piece;
        std::size_t taken = 1;
        const char c = valid[i];
        if (c == '\0') {
            piece = "_x0000_";
        } else if (c == '_' && i + 6 < valid.size() && valid[i + 1] == 'x' && IsHex(valid[i + 2]) &&
                   IsHex(valid[i + 3]) && IsHex(valid[i + 4]) && IsHex(valid[i + 5]) &&
                   valid[i + 6] == '_') {
            // Only the underscore is replaced; the rest follows as ordinary characters, so
            // "_x0041_" becomes "_x005F_x0041_".
            piece = "_x005F_";
        } else {
            taken = std::size_t(SequenceAt(valid, i)); // valid by now
            piece = std::string_view(valid).substr(i, taken);
        }
        // A piece goes in whole or ends the text, so neither a character nor an escape is split:
        // with 3 bytes left, a 7-byte escape is dropped.
        if (out.size() + piece.size() > limit) {
            break;
        }
        out.append(piece);
        i += taken;
    }
}

} // namespace katalog_export
