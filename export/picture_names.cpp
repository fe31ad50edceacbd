/*
 * Builds picture file names from a record's code, extension and id. Nothing here remembers the
 * names given out: the caller compares NameKey results, under which "A1" and "a1" are equal, and
 * passes the answer as firstOfName.
 */
#include "export/picture_names.h"

#include <algorithm>
#include <array>

namespace katalog_export {
namespace {

// Spelled out because std::isalnum depends on the locale and is undefined for negative char
// values.
bool IsAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

} // namespace

// Different codes can share a base: "A/1" and "A 1" both give "A-1", as do codes alike in their
// first 64 bytes.
std::string SafeBase(std::string_view code) {
    std::string base;
    base.reserve(std::min(code.size(), kMaxBaseLength));
    for (const char c : code) {
        if (base.size() == kMaxBaseLength) {
            break;
        }
        // Every byte of a multi-byte character becomes one "-": names stay ASCII.
        base.push_back(IsAsciiAlnum(c) ? c : '-');
    }
    return base;
}

std::string NameKey(std::string_view code) {
    std::string key = SafeBase(code);
    std::transform(key.begin(), key.end(), key.begin(), Lower);
    return key;
}

bool NeedsSuffix(std::string_view base) {
    if (base.empty()) {
        return true;
    }
    std::string lower(base);
    std::transform(lower.begin(), lower.end(), lower.begin(), Lower);
    static constexpr std::array<std::string_view, 4> kDevices{"con", "prn", "aux", "nul"};
    if (std::find(kDevices.begin(), kDevices.end(), lower) != kDevices.end()) {
        return true;
    }
    // "COM1" needs a suffix, "COM10" does not.
    return lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) &&
           lower[3] >= '0' && lower[3] <= '9';
}

std::string SafeExtension(std::string_view ext) {
    std::string safe;
    for (const char c : ext) {
        if (IsAsciiAlnum(c) && safe.size() < 16) {
            safe.push_back(c);
        }
    }
    return safe;
}

std::string PictureFileName(std::string_view code, std::string_view ext, std::string_view id,
                            bool firstOfName) {
    std::string name = SafeBase(code);
    // Code "A/1" with id "7" and extension "jpg" gives "A-1.jpg" first and "A-1_7.jpg" later; an
    // empty code gives "_7.jpg".
    if (!firstOfName || NeedsSuffix(name)) {
        name += '_';
        name += SafeBase(id);
    }
    const std::string extension = SafeExtension(ext);
    if (!extension.empty()) {
        name += '.';
        name += extension;
    }
    return name;
}

} // namespace katalog_export
