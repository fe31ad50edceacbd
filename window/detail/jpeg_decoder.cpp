#include "window/detail/jpeg_decoder.h"

#include <csetjmp>
#include <cstdio>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace window {
namespace {

const char* const kJpegErrorFormat = "JPEG error #%1";

// A progressive (or multi-scan) JPEG is read scan by scan, each a pass over every block of the
// components it holds. A hostile file repeats near-empty scans by the thousand, and the picture
// limit would let one hold the window for minutes, so reading stops, as a fault of the pixels,
// once a picture has more scans than any real file has, or once its scans have passed over more
// blocks than those of a real picture at the pixel limit do, twice over. Measured here: a scan
// costs up to 50 ns a block, so the bounds hold a picture to well under a second.
constexpr int kMaxScans = 300;
constexpr qint64 kMaxScanBlocks = qint64{1} << 24;

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

extern "C" void JumpOnError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}
extern "C" void IgnoreWarning(j_common_ptr, int) {}

struct ScanCount {
    jpeg_progress_mgr base;
    int scan;
    qint64 blocks;
    const std::atomic<bool>* cancel;
};

// Called before every piece of input the decoder takes, so a new scan is seen before its data.
extern "C" void CountScans(j_common_ptr common) {
    const auto info = reinterpret_cast<j_decompress_ptr>(common);
    auto* count = reinterpret_cast<ScanCount*>(common->progress);
    if (count->cancel != nullptr && count->cancel->load(std::memory_order_relaxed)) {
        ERREXIT(common, JERR_NOTIMPL); // cancelled: the caller throws the result away
    }
    if (info->input_scan_number == count->scan) {
        return;
    }
    count->scan = info->input_scan_number;
    for (int i = 0; i < info->comps_in_scan; ++i) {
        const jpeg_component_info* component = info->cur_comp_info[i];
        count->blocks += qint64{component->width_in_blocks} * component->height_in_blocks;
    }
    if (count->scan > kMaxScans || count->blocks > kMaxScanBlocks) {
        ERREXIT4(common, JERR_BAD_PROGRESSION, info->Ss, info->Se, info->Ah, info->Al);
    }
}
extern "C" void PrintNothing(j_common_ptr) {}

// Everything the decoding touches lives here, outside the frame that calls setjmp.
struct Decoding {
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    ScanCount scans{};
    bool created = false;
    bool headerRead = false;
    int faultCode = 0;
    QImage image;

    Decoding() = default;
    Decoding(const Decoding&) = delete;
    Decoding& operator=(const Decoding&) = delete;
    ~Decoding() {
        if (created) {
            jpeg_destroy_decompress(&info);
        }
    }
};

void CopyRow(const Decoding& d, const JSAMPLE* source, uchar* target) {
    const int width = static_cast<int>(d.info.output_width);
    if (d.info.out_color_space != JCS_CMYK) {
        std::copy(source, source + 3 * width, target);
        return;
    }
    // Adobe writes CMYK inverted; others write it plain.
    const bool inverted = d.info.saw_Adobe_marker;
    for (int x = 0; x < width; ++x, source += 4, target += 3) {
        const int k = inverted ? source[3] : 255 - source[3];
        for (int c = 0; c < 3; ++c) {
            const int ink = inverted ? source[c] : 255 - source[c];
            target[c] = static_cast<uchar>(ink * k / 255);
        }
    }
}

// No object with a destructor may live in this frame: the decoder's faults longjmp back here.
void Decode(Decoding& d, const unsigned char* data, unsigned long size) {
    d.info.err = jpeg_std_error(&d.errors.base);
    d.errors.base.error_exit = JumpOnError;
    d.errors.base.emit_message = IgnoreWarning;
    d.errors.base.output_message = PrintNothing;
    jpeg_create_decompress(&d.info);
    d.created = true;
    d.scans.base.progress_monitor = CountScans;
    d.info.progress = &d.scans.base;
    if (setjmp(d.errors.jump)) {
        d.faultCode = d.errors.base.msg_code;
        return;
    }
    jpeg_mem_src(&d.info, data, size);
    jpeg_read_header(&d.info, TRUE);
    if (static_cast<qint64>(d.info.image_width) * d.info.image_height > kMaxPicturePixels) {
        ERREXIT1(&d.info, JERR_IMAGE_TOO_BIG, JPEG_MAX_DIMENSION);
    }
    // From here on the faults belong to the pixels, even those found while a progressive or
    // multi-scan file is read in full before its first line comes out.
    d.headerRead = true;
    const bool cmyk = d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK;
    d.info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&d.info);

    d.image = QImage(static_cast<int>(d.info.output_width), static_cast<int>(d.info.output_height),
                     QImage::Format_RGB888);
    if (d.image.isNull()) {
        ERREXIT1(&d.info, JERR_OUT_OF_MEMORY, 0);
    }
    d.image.fill(Qt::white);
    JSAMPARRAY row = (*d.info.mem->alloc_sarray)(
        reinterpret_cast<j_common_ptr>(&d.info), JPOOL_IMAGE,
        d.info.output_width * static_cast<JDIMENSION>(d.info.output_components), 1);
    while (d.info.output_scanline < d.info.output_height) {
        const int line = static_cast<int>(d.info.output_scanline);
        if (jpeg_read_scanlines(&d.info, row, 1) == 1) {
            CopyRow(d, row[0], d.image.scanLine(line));
        }
    }
    jpeg_finish_decompress(&d.info);
}

} // namespace

JpegError::JpegError(int code)
    : std::runtime_error(QString::fromLatin1(kJpegErrorFormat).arg(code).toStdString()),
      code_(code) {}

Picture LoadJpeg(const QByteArray& bytes, const std::atomic<bool>* cancel) {
    Decoding d;
    d.scans.cancel = cancel;
    Decode(d, reinterpret_cast<const unsigned char*>(bytes.constData()),
           static_cast<unsigned long>(bytes.size()));
    // An empty stream gives the header stage nothing to read; its fault surfaces at drawing.
    if (d.faultCode != 0 && !d.headerRead && !bytes.isEmpty()) {
        throw JpegError(d.faultCode);
    }
    Picture picture;
    if (d.faultCode != 0) {
        picture.faultOnFirstDraw = QString::fromUtf8(JpegError(d.faultCode).what());
    }
    picture.image = std::move(d.image);
    return picture;
}

} // namespace window
