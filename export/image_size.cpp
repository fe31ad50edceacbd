/*
 * Finds a picture's pixel size from its header bytes, without decoding the image. ReadImageSize
 * picks a parser by the leading signature, and the parsers check bounds before they read and give
 * nothing for a side of zero.
 */
#include "export/image_size.h"

#include <cstddef>

namespace katalog_export {
namespace {

// High byte first, as JPEG stores numbers: 0x01 0x2C gives 300. The caller makes sure that at + 1
// is within the bytes.
int Big16(std::span<const unsigned char> b, std::size_t at) {
    return (b[at] << 8) | b[at + 1];
}

std::optional<ImageSize> Gif(std::span<const unsigned char> b) {
    if (b.size() < 10) {
        return std::nullopt;
    }
    // Low byte first, the reverse of JPEG: 0x2C 0x01 gives 300.
    const int width = b[6] | (b[7] << 8);
    const int height = b[8] | (b[9] << 8);
    if (width == 0 || height == 0) {
        return std::nullopt;
    }
    return ImageSize{ImageSize::Kind::Gif, width, height};
}

std::optional<ImageSize> Jpeg(std::span<const unsigned char> b) {
    double xDpi = 96, yDpi = 96;
    std::size_t at = 2;
    while (at + 4 <= b.size()) {
        if (b[at] != 0xFF) {
            return std::nullopt;
        }
        const unsigned char marker = b[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        // These markers stand alone, with no length after them; reading one would take the next
        // marker's bytes for a size.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        const std::size_t length = std::size_t(Big16(b, at + 2));
        // The length counts its own two bytes but not the marker, so less than 2 is malformed.
        // Past this check the whole segment lies within the bytes, and the reads below only need a
        // long enough length.
        if (length < 2 || at + 2 + length > b.size()) {
            return std::nullopt;
        }
        const std::size_t body = at + 4;
        // JFIF density, as spreadsheet programs scale by it.
        if (marker == 0xE0 && length >= 16 && b[body] == 'J' && b[body + 1] == 'F' &&
            b[body + 2] == 'I' && b[body + 3] == 'F' && b[body + 4] == 0) {
            // Units of 0 give only an aspect ratio, so 96 stays. Units of 2 mean dots per
            // centimetre: 118 becomes 299.72 per inch.
            const int units = b[body + 7];
            const int x = Big16(b, body + 8), y = Big16(b, body + 10);
            if (units != 0 && x > 0 && y > 0) {
                xDpi = units == 2 ? x * 2.54 : x;
                yDpi = units == 2 ? y * 2.54 : y;
            }
        }
        // The three markers left out share the range but carry no frame size: C4 holds Huffman
        // tables, C8 is reserved, CC sets arithmetic coding.
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // Length field 2, precision 1, height 2 and width 2 make 7 bytes.
            if (length < 7) {
                return std::nullopt;
            }
            const int height = Big16(b, body + 1);
            const int width = Big16(b, body + 3);
            if (width == 0 || height == 0) {
                return std::nullopt;
            }
            return ImageSize{ImageSize::Kind::Jpeg, width, height, xDpi, yDpi};
        }
        if (marker == 0xDA) { // scan data before any frame header
            return std::nullopt;
        }
        at += 2 + length;
    }
    return std::nullopt;
}

} // namespace

std::optional<ImageSize> ReadImageSize(std::span<const unsigned char> bytes) {
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
        return Jpeg(bytes);
    }
    if (bytes.size() >= 6 && bytes[0] == 'G' && bytes[1] == 'I' && bytes[2] == 'F' &&
        bytes[3] == '8' && (bytes[4] == '7' || bytes[4] == '9') && bytes[5] == 'a') {
        return Gif(bytes);
    }
    return std::nullopt;
}

} // namespace katalog_export
