#include "harvest/detail/page_decoding.h"

#include "harvest/detail/ansi_code_page.h"

#include <QStringDecoder>

namespace harvest {
namespace {

struct Mark {
    QByteArrayView bytes;
    QStringConverter::Encoding encoding;
};

constexpr Mark kMarks[] = {
    {"\xFF\xFE", QStringConverter::Utf16LE},
    {"\xFE\xFF", QStringConverter::Utf16BE},
    {"\xEF\xBB\xBF", QStringConverter::Utf8},
};

QString DecodeBytes(const QByteArray& bytes) {
    for (const Mark& mark : kMarks) {
        if (bytes.startsWith(mark.bytes)) {
            // The mark is already off; a second one is text, which the decoder would drop too.
            // No Stateless flag: an odd last byte of UTF-16 is dropped, not replaced.
            QStringDecoder decoder(mark.encoding, QStringConverter::Flag::ConvertInitialBom);
            return decoder(QByteArrayView(bytes).sliced(mark.bytes.size()));
        }
    }
    return DecodeAnsi(bytes);
}

} // namespace

QString DecodePage(const QByteArray& bytes) {
    QString text = DecodeBytes(bytes);
    if (const qsizetype nul = text.indexOf(QChar(0)); nul >= 0) {
        text.truncate(nul);
    }

    QString page;
    page.reserve(text.size() + text.size() / 32 + 2);
    const QChar* const end = text.constEnd();
    const QChar* lineStart = text.constBegin();
    for (const QChar* p = lineStart; p != end;) {
        if (*p != u'\r' && *p != u'\n') {
            ++p;
            continue;
        }
        page.append(QStringView(lineStart, p)).append(u"\r\n");
        // CR LF counts as one end: "a\r\n\nb" gives "a", an empty line and "b".
        if (*p == u'\r' && p + 1 != end && p[1] == u'\n') {
            ++p;
        }
        lineStart = ++p;
    }
    // Text that closed with a line end leaves nothing here, so no empty line is added.
    if (lineStart != end) {
        page.append(QStringView(lineStart, end)).append(u"\r\n");
    }
    return page;
}

} // namespace harvest
