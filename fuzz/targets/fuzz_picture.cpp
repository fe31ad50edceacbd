// Arbitrary bytes as a stored picture under "jpg" and under "gif", through the preview's
// decoders: a picture, or one of the preview's messages; never more pixels than the bound.

#include "fuzz_check.h"
#include "window/detail/gif_decoder.h"
#include "window/detail/jpeg_decoder.h"

#include <QRegularExpression>
#include <cstdint>
#include <string>

namespace {

// Accepts only the whole form: "JPEG error #53" matches and sets `code` to 53. Without a match
// `code` is left untouched, so callers set a starting value.
bool IsJpegMessage(const QString& text, int* code = nullptr) {
    static const QRegularExpression form(QStringLiteral("^JPEG error #(\\d+)$"));
    const auto match = form.match(text);
    if (match.hasMatch() && code) {
        *code = match.captured(1).toInt();
    }
    return match.hasMatch();
}

void CheckBounded(const window::Picture& picture) {
    // Multiplied in 64 bits, since 65536 by 65536 would already overflow an int.
    const qint64 pixels = qint64{picture.image.width()} * picture.image.height();
    fuzz::Check(pixels <= window::kMaxPicturePixels, "picture beyond the pixel bound",
                std::to_string(picture.image.width()) + "x" +
                    std::to_string(picture.image.height()));
}

// A bad JPEG may show itself in two ways: a JpegError while loading, or a picture that loads and
// carries the message for its first drawing. Both are held to the same form of message.
void CheckJpeg(const QByteArray& bytes) {
    try {
        const window::Picture picture = window::LoadJpeg(bytes);
        CheckBounded(picture);
        // Applies only if loading accepts the empty input; a JpegError for it is checked in the
        // handler instead.
        if (bytes.isEmpty()) {
            fuzz::Check(picture.faultOnFirstDraw == QStringLiteral("JPEG error #42"),
                        "empty JPEG does not report 42 when drawn");
        }
        fuzz::Check(picture.faultOnFirstDraw.isEmpty() || IsJpegMessage(picture.faultOnFirstDraw),
                    "unlisted drawing message", fuzz::Quoted(picture.faultOnFirstDraw));
    } catch (const window::JpegError& error) {
        // Starts at -1, so that the number in the text is compared with Code() only after a match
        // has set it.
        int shown = -1;
        fuzz::Check(IsJpegMessage(QString::fromUtf8(error.what()), &shown) && shown == error.Code(),
                    "unlisted JPEG message", error.what());
        // FF D8 is the JPEG start-of-image marker. Inputs under two bytes are exempt from the
        // rule, and uchar is needed because a signed char would never equal 0xFF.
        if (bytes.size() >= 2 && (uchar(bytes[0]) != 0xFF || uchar(bytes[1]) != 0xD8)) {
            fuzz::Check(error.Code() == 53, "no start-of-image gives another code", error.what());
        }
    } catch (const std::exception& error) {
        fuzz::Fail("not a JPEG error", error.what());
    }
}

void CheckGif(const QByteArray& bytes) {
    try {
        CheckBounded(window::LoadGif(bytes));
    } catch (const window::GifError& error) {
        const std::string message = error.what();
        // Compared as whole strings, so a change to a decoder's wording has to be made here too.
        fuzz::Check(message == "Premature end of data." || message == "Invalid GIF signature." ||
                        message == "Invalid GIF data." ||
                        // the decoder's own refusal of a screen beyond the pixel bound
                        message == "GIF image is too large.",
                    "unlisted GIF message", message);
    } catch (const std::exception& error) {
        fuzz::Fail("not a GIF error", error.what());
    }
}

} // namespace

// The same bytes go to both decoders whatever their signature. A finding aborts inside the checks,
// so returning 0 means that both passed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    CheckJpeg(bytes);
    CheckGif(bytes);
    return 0;
}
