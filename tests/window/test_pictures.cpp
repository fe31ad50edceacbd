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
    if (!image.save(&buffer, "JPG", 90))
        throw std::runtime_error("no JPEG writer");
    return bytes;
}

namespace {
extern "C" int WriteToArray(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
    return length;
}
} // namespace

QByteArray GifBytes(QSize size, const std::vector<int>& frameColours, bool withTrailer) {
    QByteArray bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, WriteToArray, &error);
    GifColorType colours[4];
    for (int i = 0; i < 4; ++i)
        colours[i] = {GifByteType(qRed(kGifPalette[i])), GifByteType(qGreen(kGifPalette[i])),
                      GifByteType(qBlue(kGifPalette[i]))};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, size.width(), size.height(), 2, 3, map);
    std::vector<GifPixelType> line(size_t(size.width()));
    for (int colour : frameColours) {
        EGifPutImageDesc(gif, 0, 0, size.width(), size.height(), false, nullptr);
        std::fill(line.begin(), line.end(), GifPixelType(colour));
        for (int y = 0; y < size.height(); ++y)
            EGifPutLine(gif, line.data(), size.width());
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    if (!withTrailer && bytes.endsWith(';'))
        bytes.chop(1);
    return bytes;
}

} // namespace window::test
