/*
 * Turns GIF bytes in memory into a Picture, with giflib parsing and unpacking and this code
 * supplying the input, the limits and the drawing. LoadGif locates the signature, opens the
 * decoder, passes over extensions until the first image or the trailer, then checks the image
 * descriptor and paints its rows on a canvas filled with the background colour. The reader's
 * position is shared: giflib's reads advance it, and the descriptor check uses it to see how many
 * bytes remain. Faults leave as GifError, except for pixel data that ends early or fails to
 * decode, which keeps the rows drawn so far.
 */
#include "window/detail/gif_decoder.h"

#include <gif_lib.h>
#include <memory>
#include <vector>

namespace window {
namespace {

const char* const kPrematureEnd = "Premature end of data.";
const char* const kInvalidSignature = "Invalid GIF signature.";
const char* const kInvalidData = "Invalid GIF data.";
const char* const kTooLarge = "GIF image is too large.";

constexpr qsizetype kHeaderSize = 6;          // signature and version
constexpr qsizetype kSignaturePrefix = 4;     // some files carry 4 bytes before the signature
constexpr qsizetype kImageDescriptorSize = 9; // after the "," that opens it

struct MemoryReader {
    QByteArray bytes; // the caller's bytes, shared unless the signature had to be respelled
    qsizetype position = 0;
    qsizetype Left() const { return bytes.size() - position; }
};

extern "C" int ReadFromMemory(GifFileType* gif, GifByteType* target, int wanted) {
    auto* reader = static_cast<MemoryReader*>(gif->UserData);
    // Near the end of the data this returns fewer bytes than wanted, which giflib takes as a
    // failed read. With 10 bytes left and 13 wanted, 10 are copied and nothing is left.
    const qsizetype count = std::min<qsizetype>(wanted, reader->Left());
    std::copy_n(reader->bytes.constData() + reader->position, count, target);
    reader->position += count;
    return static_cast<int>(count);
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        // The result is dropped because this runs in a destructor, possibly while a GifError is
        // unwinding, where a second throw would end the program.
        DGifCloseFile(gif, &error);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

[[noreturn]] void Fail(const char* message) {
    throw GifError(message);
}

[[noreturn]] void FailWith(int giflibError) {
    // giflib reports a screen or image descriptor it could not read in full under their names.
    Fail(giflibError == D_GIF_ERR_READ_FAILED || giflibError == D_GIF_ERR_EOF_TOO_SOON ||
                 giflibError == D_GIF_ERR_NO_SCRN_DSCR || giflibError == D_GIF_ERR_NO_IMAG_DSCR
             ? kPrematureEnd
         : giflibError == D_GIF_ERR_NOT_ENOUGH_MEM ? kTooLarge
                                                   : kInvalidData);
}

bool SignatureAt(const QByteArray& bytes, qsizetype offset) {
    return bytes.size() >= offset + 3 &&
           bytes.mid(offset, 3).compare(QByteArrayView("GIF"), Qt::CaseInsensitive) == 0;
}

// giflib reads from where the signature starts and accepts it only in capitals; only a picture
// that spells it otherwise is copied to respell it.
MemoryReader ReaderFor(const QByteArray& bytes) {
    qsizetype start = 0;
    if (!SignatureAt(bytes, 0)) {
        // Input too short for a header counts as cut off, not as a wrong format: 5 unknown bytes
        // give the premature end message, 6 give the invalid signature one.
        if (bytes.size() < kHeaderSize) {
            Fail(kPrematureEnd);
        }
        if (!SignatureAt(bytes, kSignaturePrefix)) {
            Fail(kInvalidSignature);
        }
        start = kSignaturePrefix;
    }
    MemoryReader reader{bytes, start};
    if (QByteArrayView(bytes).sliced(start, 3) != QByteArrayView("GIF")) {
        // Three bytes replace three, so the offsets after them stay valid. The write detaches this
        // array from the caller's.
        reader.bytes.replace(start, 3, "GIF");
    }
    return reader;
}

QRgb ColourAt(const ColorMapObject* map, int index) {
    // Without a colour table the index serves as the grey level. An index past the end of a table,
    // such as 200 in one of 128 entries, gives black.
    if (map == nullptr) {
        return qRgb(index, index, index);
    }
    if (index >= map->ColorCount) {
        return qRgb(0, 0, 0);
    }
    const GifColorType& c = map->Colors[index];
    return qRgb(c.Red, c.Green, c.Blue);
}

void SkipExtension(GifFileType* gif) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
        FailWith(gif->Error);
    }
    // A null block marks the end of the extension. Stopping earlier would leave the next record
    // type to be read from the middle of its data.
    while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
            FailWith(gif->Error);
        }
    }
}

// The descriptor and its colour table must be there; the pixel data may be cut short.
// Returns whether pixel data follows.
bool ReadImageDescriptor(GifFileType* gif, const MemoryReader& reader) {
    if (reader.Left() < kImageDescriptorSize) {
        Fail(kPrematureEnd);
    }
    const auto flags = static_cast<uchar>(reader.bytes.at(reader.position + 8));
    // The top bit says that a colour table follows, the low three bits how large it is. Flags of
    // 0x81 give 2 << 1 = 4 colours, or 12 bytes, so 9 + 12 = 21 bytes must remain.
    const qsizetype colourTable = (flags & 0x80) ? 3 * (qsizetype{2} << (flags & 7)) : 0;
    if (reader.Left() < kImageDescriptorSize + colourTable) {
        Fail(kPrematureEnd);
    }
    if (DGifGetImageDesc(gif) != GIF_ERROR) {
        return true;
    }
    // A failure with no bytes left means the file stopped before its pixels, which is tolerated;
    // with bytes left, the data itself is at fault.
    if (reader.Left() > 0) {
        FailWith(gif->Error);
    }
    return false;
}

void DrawFrame(GifFileType* gif, QImage& canvas, bool pixelsFollow) {
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
    std::vector<GifPixelType> line(static_cast<size_t>(std::max(frame.Width, 0)));
    // Interlaced rows arrive in four passes. For a height of 10 the order is 0, 8, then 4, then 2,
    // 6, then 1, 3, 5, 7, 9.
    static constexpr int kPassStart[] = {0, 4, 2, 1};
    static constexpr int kPassStep[] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    for (int pass = 0; pixelsFollow && pass < passes; ++pass) {
        const int step = frame.Interlace ? kPassStep[pass] : 1;
        for (int row = frame.Interlace ? kPassStart[pass] : 0; row < frame.Height; row += step) {
            // Truncated pixel data ends the picture where it ends.
            if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) {
                return;
            }
            const int y = frame.Top + row;
            // A row off the canvas is skipped only after decoding, since the rows after it follow
            // in the same compressed stream.
            if (y < 0 || y >= canvas.height()) {
                continue;
            }
            auto* target = reinterpret_cast<QRgb*>(canvas.scanLine(y));
            for (int x = 0; x < frame.Width; ++x) {
                const int cx = frame.Left + x;
                if (cx >= 0 && cx < canvas.width()) {
                    target[cx] = ColourAt(map, line[static_cast<size_t>(x)]);
                }
            }
        }
    }
}

} // namespace

Picture LoadGif(const QByteArray& bytes) {
    MemoryReader reader = ReaderFor(bytes);
    int error = 0;
    // giflib keeps the reader's address for its reads, so the reader is declared before the handle
    // and outlives it.
    GifHandle gif(DGifOpen(&reader, ReadFromMemory, &error));
    if (!gif) {
        FailWith(error);
    }
    const qint64 width = gif->SWidth, height = gif->SHeight;
    if (width * height > kMaxPicturePixels) {
        Fail(kTooLarge);
    }

    Picture picture;
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    do {
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) {
            FailWith(gif->Error);
        }
        if (record == EXTENSION_RECORD_TYPE) {
            SkipExtension(gif.get());
        }
    } while (record != IMAGE_DESC_RECORD_TYPE && record != TERMINATE_RECORD_TYPE);

    if (record == IMAGE_DESC_RECORD_TYPE) {
        const bool pixelsFollow = ReadImageDescriptor(gif.get(), reader);
        const GifImageDesc& frame = gif->Image;
        // A file without a screen size takes the first frame's extent.
        const qint64 canvasWidth = width > 0 ? width : qint64{frame.Left} + frame.Width;
        // Each side falls back separately: a screen height of 0 with a frame at top 10 and height
        // 100 gives 110.
        const qint64 canvasHeight = height > 0 ? height : qint64{frame.Top} + frame.Height;
        // The frame is limited as well as the canvas, because it can be larger than the screen and
        // its clipped rows still have to be decoded.
        if (canvasWidth * canvasHeight > kMaxPicturePixels ||
            qint64{frame.Width} * frame.Height > kMaxPicturePixels) {
            Fail(kTooLarge);
        }
        picture.image = QImage(static_cast<int>(canvasWidth), static_cast<int>(canvasHeight),
                               QImage::Format_RGB32);
        // This colour stays visible wherever the frame does not reach or its rows are missing.
        picture.image.fill(ColourAt(gif->SColorMap, gif->SBackGroundColor));
        DrawFrame(gif.get(), picture.image, pixelsFollow);
    }
    return picture;
}

} // namespace window
