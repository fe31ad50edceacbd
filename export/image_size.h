#pragma once

#include <optional>
#include <span>

namespace katalog_export {

// What a spreadsheet needs to scale a picture into its row: size in pixels and resolution.
struct ImageSize {
    enum class Kind { Jpeg, Gif };
    Kind kind;
    int width;
    int height;
    double xDpi = 96;
    double yDpi = 96;
};

// The size of a JPEG (from its frame header) or a GIF (from its screen descriptor); nothing for
// other bytes or a header cut short.
std::optional<ImageSize> ReadImageSize(std::span<const unsigned char> bytes);

} // namespace katalog_export
