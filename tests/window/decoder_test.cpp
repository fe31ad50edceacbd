/*
 * Checks the JPEG and GIF loaders on pictures built in memory, whole or damaged at chosen bytes. A
 * JPEG header fault is thrown at load, while empty input and faults in the scans come back as text
 * in faultOnFirstDraw beside a null image. The GIF loader throws a fixed message for damage it
 * refuses and still gives a picture for damage it forgives. The helpers cut and patch at fixed
 * offsets, so the expectations depend on the layout the test encoders write.
 */
#include "test_pictures.h"
#include "window/detail/gif_decoder.h"
#include "window/detail/jpeg_decoder.h"

#include <QBuffer>
#include <QImageWriter>
#include <gtest/gtest.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace window {
namespace {

using test::GifBytes;
using test::JpegBytes;

// Gives 0 when the load throws nothing, and checks on the way that the message carries the same
// number as Code().
int JpegFaultCode(const QByteArray& bytes) {
    try {
        LoadJpeg(bytes);
    } catch (const JpegError& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()),
                  QStringLiteral("JPEG error #%1").arg(error.Code()));
        return error.Code();
    }
    return 0;
}

// Overwrites the frame size in the first start-of-frame segment.
QByteArray WithJpegSize(QByteArray bytes, int width, int height) {
    // Needs a baseline picture, whose frame marker is FF C0. After it come two length bytes and
    // one of precision, then height and width, high byte first: 60000 is written as EA 60.
    const qsizetype sof = bytes.indexOf(QByteArrayView("\xFF\xC0", 2));
    bytes[sof + 5] = char(height >> 8);
    bytes[sof + 6] = char(height & 0xFF);
    bytes[sof + 7] = char(width >> 8);
    bytes[sof + 8] = char(width & 0xFF);
    return bytes;
}

TEST(Jpeg, DecodesAWholePicture) {
    const Picture picture = LoadJpeg(JpegBytes({64, 48}, Qt::blue));
    EXPECT_EQ(picture.image.size(), QSize(64, 48));
    EXPECT_TRUE(picture.faultOnFirstDraw.isEmpty());
    // Bounds instead of exact values, since JPEG is lossy.
    EXPECT_LT(qRed(picture.image.pixel(32, 24)), 16);
    EXPECT_GT(qBlue(picture.image.pixel(32, 24)), 240);
}

TEST(Jpeg, HeaderFaultsAreRaisedAtLoad) {
    EXPECT_EQ(JpegFaultCode(GifBytes({4, 4})), JERR_NO_SOI);
    EXPECT_EQ(JERR_NO_SOI, 53);
    EXPECT_EQ(JpegFaultCode(JpegBytes({16, 16}).left(30)), JERR_NO_IMAGE);
    // 60000 fits the 16-bit size fields, so the header can be read and the size itself is what is
    // refused.
    EXPECT_EQ(JpegFaultCode(WithJpegSize(JpegBytes({16, 16}), 60000, 60000)), JERR_IMAGE_TOO_BIG);
}

TEST(Jpeg, EmptyInputFaultsOnlyWhenDrawn) {
    const Picture picture = LoadJpeg({});
    EXPECT_TRUE(picture.image.isNull());
    EXPECT_EQ(picture.faultOnFirstDraw, QStringLiteral("JPEG error #42"));
    EXPECT_EQ(JERR_INPUT_EMPTY, 42);
}

// A progressive picture with a second frame header in front of its second scan: a fault that
// lies in the pixel data, found only while the scans are read.
QByteArray ProgressiveWithFrameAgain() {
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    EXPECT_TRUE(writer.write(image));
    const QByteArrayView sof("\xFF\xC2", 2), sos("\xFF\xDA", 2);
    const qsizetype frame = bytes.indexOf(sof);
    // The length counts itself but not the two marker bytes: 17 for three components, so 19 bytes
    // are copied.
    const qsizetype frameLength = (uchar(bytes[frame + 2]) << 8) + uchar(bytes[frame + 3]) + 2;
    // Starts behind the first scan marker. Scan data cannot imitate one, as an FF in it is
    // followed by 00 or a restart marker.
    const qsizetype secondScan = bytes.indexOf(sos, bytes.indexOf(sos) + 2);
    EXPECT_GT(frame, 0);
    EXPECT_GT(secondScan, 0);
    return bytes.insert(secondScan, bytes.mid(frame, frameLength));
}

TEST(Jpeg, FaultsInTheScansComeAtDrawingAndEmptyTheControl) {
    const Picture picture = LoadJpeg(ProgressiveWithFrameAgain());
    EXPECT_EQ(picture.faultOnFirstDraw, QStringLiteral("JPEG error #%1").arg(JERR_SOF_DUPLICATE));
    EXPECT_TRUE(picture.image.isNull());
}

TEST(Jpeg, TruncatedDataShowsWhatDecodedWithoutAFault) {
    const QByteArray whole = JpegBytes({200, 200}, Qt::green);
    const Picture picture = LoadJpeg(whole.left(whole.size() * 2 / 3));
    EXPECT_EQ(picture.image.size(), QSize(200, 200));
    EXPECT_TRUE(picture.faultOnFirstDraw.isEmpty());
    // Row 5 is near the top, in the part decoded before the data ran out.
    EXPECT_GT(qGreen(picture.image.pixel(100, 5)), 200);
}

// A progressive picture is read scan by scan; real encoders write about ten. A hostile file
// repeats its scans by the thousand: reading stops after a few hundred, or once the scans have
// passed over as many blocks as a few dozen scans of a picture at the size limit do, and the
// picture fails when drawn as any fault in its scans does.
struct ScanCase {
    const char* name;
    QSize size;
    int scans;
    bool decodes;
};

void PrintTo(const ScanCase& c, std::ostream* os) {
    *os << c.name;
}

class JpegScans : public testing::TestWithParam<ScanCase> {};

TEST_P(JpegScans, AreBoundedAndFailAsAFaultOfThePixels) {
    const ScanCase& c = GetParam();
    const Picture picture = LoadJpeg(test::ProgressiveJpegBytes(c.size, c.scans, Qt::gray));
    if (c.decodes) {
        EXPECT_TRUE(picture.faultOnFirstDraw.isEmpty()) << picture.faultOnFirstDraw.toStdString();
        ASSERT_EQ(picture.image.size(), c.size);
        // Qt::gray is 160, 160, 164, which qGray weighs to 160; 4 is left for coding loss.
        EXPECT_NEAR(qGray(picture.image.pixel(c.size.width() / 2, c.size.height() / 2)), 160, 4);
    } else {
        EXPECT_EQ(picture.faultOnFirstDraw,
                  QStringLiteral("JPEG error #%1").arg(JERR_BAD_PROGRESSION));
        EXPECT_TRUE(picture.image.isNull());
    }
}

// 300 and 301 scans sit on either side of the count limit. The 2048 by 2048 pair tests the block
// limit: 100 scans pass over about 6.5 million blocks and decode, 290 pass over about 19 million
// and fail though their count is allowed. The largest picture has 724 by 724 blocks, so ten scans
// make about 5.2 million.
INSTANTIATE_TEST_SUITE_P(
    Cases, JpegScans,
    testing::Values(ScanCase{"AsEncoded", {200, 120}, 10, true},
                    ScanCase{"ThreeHundredScans", {200, 120}, 300, true},
                    ScanCase{"ThreeHundredAndOneScans", {200, 120}, 301, false},
                    ScanCase{"TenThousandScans", {200, 120}, 10'000, false},
                    // 4 megapixels: each repeated scan passes over 65,536 blocks.
                    ScanCase{"LargeWithAHundredScans", {2048, 2048}, 100, true},
                    ScanCase{"LargeWithTwoHundredNinetyScans", {2048, 2048}, 290, false},
                    ScanCase{"AtTheSizeLimitAsEncoded", {5792, 5792}, 10, true}),
    [](const testing::TestParamInfo<ScanCase>& info) { return info.param.name; });

struct GifFaultCase {
    const char* name;
    QByteArray bytes;
    const char* message;
};

QByteArray Cut(const QByteArray& bytes, qsizetype size) {
    return bytes.left(size);
}

// A 2x2 GIF: 6 bytes of signature, 7 of screen, 12 of colour table, then the image.
const QByteArray kSmallGif = GifBytes({2, 2});

class GifFaults : public testing::TestWithParam<GifFaultCase> {};

TEST_P(GifFaults, RaiseTheirMessage) {
    try {
        LoadGif(GetParam().bytes);
        ADD_FAILURE() << "no error";
    } catch (const GifError& error) {
        EXPECT_STREQ(error.what(), GetParam().message);
    }
}

// The cuts follow from the layout above: the screen ends at byte 13, the colour table at 25 and
// the 10-byte image descriptor at 35, so 10, 20 and 30 each stop inside one part. The X stands
// where the comma that opens an image belongs. Five bytes before the signature are too many, where
// four are forgiven below. The four FF bytes make the screen 65535 by 65535.
INSTANTIATE_TEST_SUITE_P(
    Cases, GifFaults,
    testing::Values(
        GifFaultCase{"Empty", {}, "Premature end of data."},
        GifFaultCase{"SignatureOnly", QByteArray("GIF"), "Premature end of data."},
        GifFaultCase{"ScreenCut", Cut(kSmallGif, 10), "Premature end of data."},
        GifFaultCase{"ColourTableCut", Cut(kSmallGif, 20), "Premature end of data."},
        GifFaultCase{"ImageDescriptorCut", Cut(kSmallGif, 30), "Premature end of data."},
        GifFaultCase{"NotAGif", QByteArray("\x89PNG\r\n\x1a\n0000000000000000", 24),
                     "Invalid GIF signature."},
        GifFaultCase{"SignatureTooLate", QByteArray("12345GIF89a") + kSmallGif.mid(6),
                     "Invalid GIF signature."},
        GifFaultCase{"BlockWithoutComma", Cut(kSmallGif, 25) + "X", "Invalid GIF data."},
        GifFaultCase{"HugeScreen", QByteArray(kSmallGif).replace(6, 4, "\xFF\xFF\xFF\xFF"),
                     "GIF image is too large."}),
    [](const testing::TestParamInfo<GifFaultCase>& info) { return info.param.name; });

TEST(Gif, DecodesTheFirstFrameAtScreenSize) {
    const Picture picture = LoadGif(GifBytes({40, 30}, {1, 2}));
    EXPECT_EQ(picture.image.size(), QSize(40, 30));
    // The frames are filled with palette entries 1 and 2, so entry 1 shows that the second frame
    // was not drawn.
    EXPECT_EQ(picture.image.pixel(20, 15), test::kGifPalette[1]);
    EXPECT_TRUE(picture.faultOnFirstDraw.isEmpty());
}

struct GifToleranceCase {
    const char* name;
    QByteArray bytes;
    bool pixelsDecoded = true;
};

class GifTolerance : public testing::TestWithParam<GifToleranceCase> {};

TEST_P(GifTolerance, StillGivesThePicture) {
    const Picture picture = LoadGif(GetParam().bytes);
    EXPECT_EQ(picture.image.size(), QSize(8, 8));
    // Pixels that never came show the screen's background colour.
    EXPECT_EQ(picture.image.pixel(0, 0), test::kGifPalette[GetParam().pixelsDecoded ? 2 : 3]);
}

const QByteArray kBlueGif = GifBytes({8, 8}, {2});

// PixelsCut keeps the 35 bytes up to the end of the image descriptor and one byte more, so no
// pixel data is left to decode.
INSTANTIATE_TEST_SUITE_P(
    Cases, GifTolerance,
    testing::Values(GifToleranceCase{"NoTrailer", GifBytes({8, 8}, {2}, false)},
                    GifToleranceCase{"WrongTrailer", GifBytes({8, 8}, {2}, false) + "junk"},
                    GifToleranceCase{"LowerCaseSignature", QByteArray("gif") + kBlueGif.mid(3)},
                    GifToleranceCase{"FourBytePrefix", QByteArray("\0\0\0\0", 4) + kBlueGif},
                    GifToleranceCase{"PixelsCut", Cut(kBlueGif, 36), false}),
    [](const testing::TestParamInfo<GifToleranceCase>& info) { return info.param.name; });

} // namespace
} // namespace window
