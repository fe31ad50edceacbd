#pragma once

#include <QByteArrayView>
#include <QFont>
#include <QSize>
#include <QString>
#include <optional>
#include <span>

class QStyle;

namespace window {

// The window's font, Tahoma 8 pt, and the layout scale that goes with it. The layout was made at
// 96 dots per inch for a text height of 13 pixels.
constexpr int kDesignDpi = 96;
constexpr int kDesignFontPixels = 11;
constexpr int kDesignTextHeight = 13;

// A push button's caption and the button's size in the layout.
struct Caption {
    QString text;
    QSize designSize;
};

struct WindowFont {
    QFont font;
    // The text height the layout scales by (13 keeps it as made).
    int textHeight = kDesignTextHeight;
    // False when a stand-in family was chosen because the design family is missing.
    bool designFamily = true;
};

// Where the design family comes from when the system does not know it.
struct FontSource {
    QString family = QStringLiteral("Tahoma");
    QString file; // loaded into the application's fonts when the family is missing; may be empty
};

// The font file installed with the program's dependencies.
FontSource DefaultFontSource();

// Text height as Windows measures it: the font's Windows ascent plus descent (OS/2 usWinAscent,
// usWinDescent), each scaled to the pixel size and rounded. Empty when the table is too short to
// hold them or unitsPerEm is not positive.
std::optional<int> WindowsTextHeight(QByteArrayView os2Table, int unitsPerEm, int pixelSize);

// The same for the face that renders `font`; a font without Windows metrics falls back to
// QFontMetrics::height().
int WindowsTextHeight(const QFont& font);

// The width left for a caption on a push button of `size` under `style`: the button's contents
// less a margin on each side.
int CaptionRoom(const QStyle& style, QSize size);
constexpr int kCaptionMargin = 2;

// Chooses the window's font for a screen of `dpi`. The design family at its scaled size keeps the
// layout's rule: positions scale by its Windows text height over 13. A stand-in family keeps the
// layout as the design font would (scaled by the screen's density only) and takes the largest
// pixel size at which every caption fits its button.
WindowFont ChooseWindowFont(int dpi, std::span<const Caption> captions, const QStyle& style,
                            const FontSource& source = DefaultFontSource());

// a * b / c rounded to the nearest, as layout scaling has always done it.
int MulDiv(int a, int b, int c);

} // namespace window
