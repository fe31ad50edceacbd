#include "window/detail/window_font.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QRawFont>
#include <QStyle>
#include <QStyleOptionButton>
#include <QtEndian>

namespace window {
namespace {

// Offsets in the OS/2 table (every version since the first carries the Windows metrics).
constexpr qsizetype kWinAscentOffset = 74;
constexpr qsizetype kWinDescentOffset = 76;

// Stand-ins never get smaller than this share of the design size: text below it is unreadable,
// and a caption that still does not fit is better clipped a little than shown as dots.
constexpr int kSmallestStandInPercent = 60;

bool HasFamily(const QString& family) {
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

// The design family, loaded from its file when the system's fonts lack it.
bool DesignFamilyAvailable(const FontSource& source) {
    if (HasFamily(source.family)) {
        return true;
    }
    if (source.file.isEmpty() || QFontDatabase::addApplicationFont(source.file) < 0) {
        return false;
    }
    return HasFamily(source.family);
}

bool RendersAs(const QFont& font, const QString& family) {
    return QFontInfo(font).family().compare(family, Qt::CaseInsensitive) == 0;
}

bool CaptionsFit(const QFont& font, std::span<const Caption> captions, const QStyle& style,
                 int textHeight) {
    const QFontMetrics metrics(font);
    for (const Caption& caption : captions) {
        const QSize size(MulDiv(caption.designSize.width(), textHeight, kDesignTextHeight),
                         MulDiv(caption.designSize.height(), textHeight, kDesignTextHeight));
        if (metrics.horizontalAdvance(caption.text) > CaptionRoom(style, size) ||
            metrics.height() > size.height()) {
            return false;
        }
    }
    return true;
}

} // namespace

int MulDiv(int a, int b, int c) {
    const qint64 product = qint64{a} * b;
    return static_cast<int>((product + (product >= 0 ? c / 2 : -c / 2)) / c);
}

FontSource DefaultFontSource() {
    return FontSource{QStringLiteral("Tahoma"), QStringLiteral(WINDOW_FONT_FILE)};
}

std::optional<int> WindowsTextHeight(QByteArrayView os2Table, int unitsPerEm, int pixelSize) {
    if (unitsPerEm <= 0 || os2Table.size() < kWinDescentOffset + 2) {
        return std::nullopt;
    }
    const auto* bytes = reinterpret_cast<const uchar*>(os2Table.data());
    const int ascent = qFromBigEndian<quint16>(bytes + kWinAscentOffset);
    const int descent = qFromBigEndian<quint16>(bytes + kWinDescentOffset);
    return MulDiv(ascent, pixelSize, unitsPerEm) + MulDiv(descent, pixelSize, unitsPerEm);
}

int WindowsTextHeight(const QFont& font) {
    const QRawFont raw = QRawFont::fromFont(font);
    const int pixelSize = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    if (raw.isValid()) {
        if (const std::optional<int> height =
                WindowsTextHeight(raw.fontTable("OS/2"), qRound(raw.unitsPerEm()), pixelSize)) {
            return *height;
        }
    }
    return QFontMetrics(font).height();
}

int CaptionRoom(const QStyle& style, QSize size) {
    QStyleOptionButton option;
    option.rect = QRect(QPoint(0, 0), size);
    return style.subElementRect(QStyle::SE_PushButtonContents, &option).width() -
           2 * kCaptionMargin;
}

WindowFont ChooseWindowFont(int dpi, std::span<const Caption> captions, const QStyle& style,
                            const FontSource& source) {
    const int pixelSize = MulDiv(kDesignFontPixels, dpi, kDesignDpi);
    if (DesignFamilyAvailable(source)) {
        QFont font(source.family);
        font.setPixelSize(pixelSize);
        if (RendersAs(font, source.family)) {
            return WindowFont{font, WindowsTextHeight(font), true};
        }
    }

    // The layout was made for the design font; a stand-in must not move it, only fit into it.
    const int textHeight = MulDiv(kDesignTextHeight, dpi, kDesignDpi);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const int smallest = std::max(1, pixelSize * kSmallestStandInPercent / 100);
    for (int size = pixelSize; size >= smallest; --size) {
        font.setPixelSize(size);
        if (CaptionsFit(font, captions, style, textHeight)) {
            break;
        }
    }
    return WindowFont{font, textHeight, false};
}

} // namespace window
