#include "test_pictures.h"

#include <QBuffer>
#include <gif_lib.h>
#include <memory>
#include <stdexcept>
#include <vector>

namespace window::test {

QByteArray JpegBytes(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPG", 90)) {
        throw std::runtime_error("no JPEG writer");
    }
    return bytes;
}

namespace {
extern "C" int WriteToArray(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
    return length;
}

struct GifWriterCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        EGifCloseFile(gif, &error);
    }
};
} // namespace

QByteArray GifBytes(QSize size, const std::vector<int>& frameColours, bool withTrailer) {
    QByteArray bytes;
    int error = 0;
    std::unique_ptr<GifFileType, GifWriterCloser> gif(EGifOpen(&bytes, WriteToArray, &error));
    if (!gif) {
        throw std::runtime_error("no GIF writer");
    }
    GifColorType colours[4];
    for (int i = 0; i < 4; ++i) {
        colours[i] = {GifByteType(qRed(kGifPalette[i])), GifByteType(qGreen(kGifPalette[i])),
                      GifByteType(qBlue(kGifPalette[i]))};
    }
    // The screen keeps its own copy of the colour map.
    const std::unique_ptr<ColorMapObject, decltype(&GifFreeMapObject)> map(
        GifMakeMapObject(4, colours), &GifFreeMapObject);
    EGifSetGifVersion(gif.get(), true);
    EGifPutScreenDesc(gif.get(), size.width(), size.height(), 2, 3, map.get());
    std::vector<GifPixelType> line(size_t(size.width()));
    for (int colour : frameColours) {
        EGifPutImageDesc(gif.get(), 0, 0, size.width(), size.height(), false, nullptr);
        std::fill(line.begin(), line.end(), GifPixelType(colour));
        for (int y = 0; y < size.height(); ++y) {
            EGifPutLine(gif.get(), line.data(), size.width());
        }
    }
    gif.reset(); // writes the trailer
    if (!withTrailer && bytes.endsWith(';')) {
        bytes.chop(1);
    }
    return bytes;
}

} // namespace window::test
