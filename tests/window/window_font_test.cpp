#include "form_fixture.h"
#include "under_wine.h"
#include "window/detail/window_font.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QStyle>
#include <QtEndian>
#include <gtest/gtest.h>

namespace window {
namespace {

using test::DesignFontInstalled;

// An OS/2 table of `size` bytes with the given Windows ascent and descent.
QByteArray Os2Table(quint16 winAscent, quint16 winDescent, qsizetype size = 96) {
    QByteArray table(size, '\0');
    auto* bytes = reinterpret_cast<uchar*>(table.data());
    // The two fields occupy bytes 74 to 77, so a shorter table has no room for them; with a size
    // of 68 the arguments are ignored and only zeros are returned.
    if (size >= 78) {
        qToBigEndian(winAscent, bytes + 74);
        qToBigEndian(winDescent, bytes + 76);
    }
    return table;
}

// One table and the height expected from it at pixelSize; an empty height means that none can be
// worked out.
struct HeightCase {
    const char* name;
    QByteArray os2;
    int unitsPerEm;
    int pixelSize;
    std::optional<int> height;
};

class WinMetrics : public testing::TestWithParam<HeightCase> {};

TEST_P(WinMetrics, GiveTheTextHeight) {
    EXPECT_EQ(WindowsTextHeight(GetParam().os2, GetParam().unitsPerEm, GetParam().pixelSize),
              GetParam().height);
}

// Each part is field * pixelSize / unitsPerEm, rounded. For Tahoma at 11 pixels, 2049 * 11 / 2048
// gives 11 and 423 * 11 / 2048 = 2.27 gives 2, together 13. At 22 pixels the descent is 4.54 and
// rounds to 5, so the height is 22 + 5 = 27, not twice 13. In UnsignedFields, 40000 read as a
// signed 16-bit number would be negative.
INSTANTIATE_TEST_SUITE_P(
    Tables, WinMetrics,
    testing::Values(
        // Tahoma's own figures: 8 pt at 96 dpi is 13 pixels high.
        HeightCase{"Tahoma8pt", Os2Table(2049, 423), 2048, 11, 13},
        HeightCase{"Tahoma8ptAt192Dpi", Os2Table(2049, 423), 2048, 22, 27},
        // Ascent and descent round each on its own: 10.5 and 2.5 give 11 + 3, not 13.
        HeightCase{"EachPartRounded", Os2Table(1050, 250), 1000, 10, 14},
        // The fields are unsigned.
        HeightCase{"UnsignedFields", Os2Table(40000, 0), 40000, 11, 11},
        // The first table version ends before the Windows metrics.
        HeightCase{"TableWithoutWindowsMetrics", Os2Table(0, 0, 68), 2048, 11, std::nullopt},
        HeightCase{"EmptyTable", QByteArray(), 2048, 11, std::nullopt},
        HeightCase{"NoUnitsPerEm", Os2Table(2049, 423), 0, 11, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

const Caption kCaptions[] = {{QStringLiteral("Грабим"), {75, 25}},
                             {QStringLiteral("Очистить базу"), {83, 25}}};

TEST(WindowFont, TahomaKeepsTheLayoutAsMade) {
    if (!DesignFontInstalled()) {
        GTEST_SKIP() << "no Tahoma on this system";
    }
    const WindowFont chosen = ChooseWindowFont(96, kCaptions, *QApplication::style());
    EXPECT_TRUE(chosen.designFamily);
    EXPECT_EQ(QFontInfo(chosen.font).family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(chosen.font.pixelSize(), 11);
    // Its typographic metrics say 11; Windows measures 13, and so must the layout.
    EXPECT_EQ(chosen.textHeight, 13);
    // The overload that takes a font must agree with the height the choice reported.
    EXPECT_EQ(WindowsTextHeight(chosen.font), 13);
}

// 27 is the height measured at 22 pixels; doubling the 96 dpi height would give 26.
TEST(WindowFont, TahomaScalesWithTheScreen) {
    if (!DesignFontInstalled()) {
        GTEST_SKIP() << "no Tahoma on this system";
    }
    const WindowFont chosen = ChooseWindowFont(192, kCaptions, *QApplication::style());
    EXPECT_EQ(chosen.font.pixelSize(), 22);
    EXPECT_EQ(chosen.textHeight, 27);
}

// The source replaces the default one that the Tahoma tests leave in place.
struct StandInCase {
    const char* name;
    int dpi;
    FontSource source;
};

class StandIn : public testing::TestWithParam<StandInCase> {};

// Without the design family the layout stays as the design font would have it, and the stand-in's
// size is the largest at which every caption fits its button.
TEST_P(StandIn, FitsEveryCaptionIntoTheLayout) {
    if (test_support::UnderWine()) {
        GTEST_SKIP() << "under Wine the stand-in family's captions overflow the layout; not yet "
                        "known whether Windows' own fonts do";
    }
    const QStyle& style = *QApplication::style();
    const int dpi = GetParam().dpi;
    const WindowFont chosen = ChooseWindowFont(dpi, kCaptions, style, GetParam().source);
    EXPECT_FALSE(chosen.designFamily);
    // QFontInfo reports the font actually resolved, so a differing family proves that a
    // substitution took place.
    EXPECT_NE(QFontInfo(chosen.font).family().toLower(), GetParam().source.family.toLower());
    EXPECT_EQ(chosen.textHeight, MulDiv(13, dpi, 96));

    // Measures the captions independently of ChooseWindowFont; a single caption too wide or too
    // high for its scaled button rejects the font.
    const auto fits = [&](const QFont& font) {
        const QFontMetrics metrics(font);
        for (const Caption& caption : kCaptions) {
            const QSize size = caption.designSize * chosen.textHeight / 13;
            if (metrics.horizontalAdvance(caption.text) > CaptionRoom(style, size) ||
                metrics.height() > size.height()) {
                return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(fits(chosen.font));
    EXPECT_LE(chosen.font.pixelSize(), MulDiv(11, dpi, 96));
    if (chosen.font.pixelSize() < MulDiv(11, dpi, 96)) {
        QFont larger = chosen.font;
        larger.setPixelSize(chosen.font.pixelSize() + 1);
        EXPECT_FALSE(fits(larger));
    }
}

// NotAFontFile passes the path of this source as the font file, so the load fails on content where
// MissingFile fails on a path that does not exist.
INSTANTIATE_TEST_SUITE_P(
    MissingTahoma, StandIn,
    testing::Values(StandInCase{"UnknownFamily", 96, {QStringLiteral("No Such Family 13"), {}}},
                    StandInCase{"MissingFile",
                                96,
                                {QStringLiteral("No Such Family 13"),
                                 QStringLiteral("/nonexistent/no-such-font.ttf")}},
                    StandInCase{"NotAFontFile",
                                96,
                                {QStringLiteral("No Such Family 13"), QStringLiteral(__FILE__)}},
                    StandInCase{"DenseScreen", 144, {QStringLiteral("No Such Family 13"), {}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Two hundred wide letters cannot fit 75 pixels at any legible size, so the search must end at its
// floor of 6 pixels with the caption still overflowing. The layout height stays 13 regardless.
TEST(WindowFont, StandInStopsShrinkingAtAReadableSize) {
    const Caption tooLong[] = {{QString(200, u'Щ'), {75, 25}}};
    const WindowFont chosen = ChooseWindowFont(96, tooLong, *QApplication::style(),
                                               {QStringLiteral("No Such Family 13"), {}});
    EXPECT_FALSE(chosen.designFamily);
    EXPECT_EQ(chosen.font.pixelSize(), 6);
    EXPECT_EQ(chosen.textHeight, 13);
}

} // namespace
} // namespace window
