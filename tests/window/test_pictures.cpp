/*
 * Builds encoded pictures in memory for tests: plain JPEGs through Qt, progressive JPEGs through
 * libjpeg and GIFs through giflib. The progressive path encodes one picture, lets ScansOf find
 * where its scans begin, and then copies the last scan's bytes in front of the end-of-image marker
 * until the count is right. A missing encoder or an unusable progression throws
 * std::runtime_error, while a fatal libjpeg error aborts the process.
 */
#include "test_pictures.h"

#include <QBuffer>
#include <cstdio>
#include <cstdlib>
#include <gif_lib.h>
#include <jpeglib.h>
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
    // save reports failure by its result alone, for instance when Qt's JPEG plugin is absent or
    // the size is empty, so it is turned into an exception here.
    if (!image.save(&buffer, "JPG", 90)) {
        throw std::runtime_error("no JPEG writer");
    }
    return bytes;
}

namespace {

// Owns a libjpeg compressor together with the buffer it writes to, so both are released on every
// way out of the scope.
struct Compression {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    unsigned char* output = nullptr;
    unsigned long size = 0;

    Compression() {
        // The error manager must be in place before jpeg_create_compress, which already reports
        // its own failures through it.
        info.err = jpeg_std_error(&errors);
        // The writer's faults cannot be thrown through the library's C frames.
        errors.error_exit = [](j_common_ptr failed) {
            (*failed->err->output_message)(failed);
            std::abort();
        };
        jpeg_create_compress(&info);
    }
    ~Compression() {
        jpeg_destroy_compress(&info);
        // jpeg_mem_dest allocates the buffer with malloc and leaves it to the caller; destroying
        // the compressor does not release it.
        std::free(output);
    }
    // info points into errors, and the library holds the addresses of output and size, so a copy
    // would refer to the wrong object.
    Compression(const Compression&) = delete;
    Compression& operator=(const Compression&) = delete;
};

// Where each scan (its tables and its start-of-scan marker, up to the next scan's) begins, and
// where the end-of-image marker stands.
struct ScanLayout {
    std::vector<qsizetype> scanStarts;
    // Stays -1 when the walk ends without meeting the marker; the caller rejects such a layout.
    qsizetype end = -1;
};

// Walks the file marker by marker, stepping over segments by their length and over entropy-coded
// data byte by byte. With Huffman tables at 600 and their start-of-scan marker at 640, the scan is
// recorded as beginning at 600.
ScanLayout ScansOf(const QByteArray& jpeg) {
    ScanLayout layout;
    qsizetype tablesStart = -1; // tables that go with the next scan
    qsizetype at = 2;           // behind the start-of-image marker
    while (at + 2 <= jpeg.size()) {
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        // Tested before the length is read, because the end-of-image marker has no length field.
        if (marker == 0xD9) {
            layout.end = at;
            break;
        }
        if (at + 4 > jpeg.size()) {
            break;
        }
        // The big-endian length counts its own two bytes but not the marker's two: 00 11 is 17, so
        // the next marker is 19 bytes on.
        const qsizetype length = (static_cast<unsigned char>(jpeg[at + 2]) << 8) |
                                 static_cast<unsigned char>(jpeg[at + 3]);
        // Of several table segments in a row, the first one marks the start.
        if (marker == 0xC4 && tablesStart < 0) {
            tablesStart = at;
        }
        if (marker != 0xDA) {
            // Any other segment between tables and scan breaks the run, so those tables are not
            // counted as the scan's.
            if (marker != 0xC4) {
                tablesStart = -1;
            }
            at += 2 + length;
            continue;
        }
        layout.scanStarts.push_back(tablesStart >= 0 ? tablesStart : at);
        tablesStart = -1;
        // The entropy-coded data runs to the next marker that is neither a stuffed byte nor a
        // restart marker.
        at += 2 + length;
        // Masking with 0xF8 maps the restart markers D0 to D7 to D0; D9 becomes D8 and so ends the
        // data.
        while (at + 1 < jpeg.size() &&
               !(jpeg[at] == '\xFF' && jpeg[at + 1] != 0 &&
                 (static_cast<unsigned char>(jpeg[at + 1]) & 0xF8) != 0xD0)) {
            ++at;
        }
    }
    return layout;
}

} // namespace

QByteArray ProgressiveJpegBytes(QSize size, int scans, QColor colour) {
    QByteArray jpeg;
    {
        Compression c;
        // The library stores the final buffer address and size only in jpeg_finish_compress, so
        // the bytes are copied after that and before c is destroyed.
        jpeg_mem_dest(&c.info, &c.output, &c.size);
        c.info.image_width = JDIMENSION(size.width());
        c.info.image_height = JDIMENSION(size.height());
        c.info.input_components = 3;
        c.info.in_color_space = JCS_RGB;
        // The defaults depend on in_color_space, so it is set first; quality and progression then
        // adjust those defaults.
        jpeg_set_defaults(&c.info);
        jpeg_set_quality(&c.info, 90, TRUE);
        jpeg_simple_progression(&c.info);
        jpeg_start_compress(&c.info, TRUE);
        // One RGB row serves for the whole picture, since every line is the same.
        std::vector<JSAMPLE> line(std::size_t(size.width()) * 3);
        for (std::size_t x = 0; x < line.size(); x += 3) {
            line[x] = JSAMPLE(colour.red());
            line[x + 1] = JSAMPLE(colour.green());
            line[x + 2] = JSAMPLE(colour.blue());
        }
        JSAMPROW row = line.data();
        while (c.info.next_scanline < c.info.image_height) {
            jpeg_write_scanlines(&c.info, &row, 1);
        }
        jpeg_finish_compress(&c.info);
        jpeg = QByteArray(reinterpret_cast<const char*>(c.output), qsizetype(c.size));
    }
    const ScanLayout layout = ScansOf(jpeg);
    // Scans are only added, never removed: asking for fewer than the encoder made is an error too.
    if (layout.scanStarts.empty() || layout.end < 0 || int(layout.scanStarts.size()) > scans) {
        throw std::runtime_error("the JPEG writer made no progression to repeat");
    }
    // The piece includes the scan's own tables, so each copy brings what it needs to be decoded.
    const QByteArray last =
        jpeg.mid(layout.scanStarts.back(), layout.end - layout.scanStarts.back());
    QByteArray repeated = jpeg.left(layout.end);
    repeated.reserve(repeated.size() + last.size() * (scans - qsizetype(layout.scanStarts.size())) +
                     2);
    // With 10 scans from the encoder and 12 wanted, two copies are added.
    for (int scan = int(layout.scanStarts.size()); scan < scans; ++scan) {
        repeated += last;
    }
    return repeated + jpeg.mid(layout.end);
}

namespace {
// giflib takes any result other than length as a write failure. UserData is the array pointer
// given to EGifOpen.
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
    // Declared after bytes so that it is destroyed first: closing the encoder still writes to the
    // array.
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
    // The version goes into the header, which EGifPutScreenDesc writes, so it must be chosen
    // before that; true selects GIF89a.
    EGifSetGifVersion(gif.get(), true);
    EGifPutScreenDesc(gif.get(), size.width(), size.height(), 2, 3, map.get());
    std::vector<GifPixelType> line(size_t(size.width()));
    for (int colour : frameColours) {
        // Without a colour map of its own, the frame's pixel values index the screen's map.
        EGifPutImageDesc(gif.get(), 0, 0, size.width(), size.height(), false, nullptr);
        std::fill(line.begin(), line.end(), GifPixelType(colour));
        for (int y = 0; y < size.height(); ++y) {
            EGifPutLine(gif.get(), line.data(), size.width());
        }
    }
    gif.reset(); // writes the trailer
    // The trailer is the single byte ';', so dropping it leaves the frames whole but the file
    // without its end.
    if (!withTrailer && bytes.endsWith(';')) {
        bytes.chop(1);
    }
    return bytes;
}

} // namespace window::test
