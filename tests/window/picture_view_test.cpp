/*
 * Checks how a picture is fitted into the 113 by 113 preview and how the view paints it. The size
 * rule is tested on its own with a table of sizes, then the widget is rendered with `grab()` to
 * check pixels and the reporting of a drawing fault.
 */
#include "window/dialogs.h"
#include "window/picture_view.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace window {
namespace {

struct SizeCase {
    QSize picture;
    QSize drawn;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.picture.width() << "x" << c.picture.height() << " drawn " << c.drawn.width() << "x"
        << c.drawn.height();
}

class SizeRule : public testing::TestWithParam<SizeCase> {};

TEST_P(SizeRule, NeverEnlargesAndCutsTowardZero) {
    EXPECT_EQ(ProportionalSize(GetParam().picture, {113, 113}), GetParam().drawn);
}

// The longer side becomes 113 and the other is scaled with its fraction dropped: 800x600 gives 600
// * 113 / 800 = 84.75, so 84. A very thin picture can therefore reach 0, as 1000x1 does.
INSTANTIATE_TEST_SUITE_P(
    Examples, SizeRule,
    testing::Values(SizeCase{{200, 100}, {113, 56}}, SizeCase{{100, 200}, {56, 113}},
                    SizeCase{{800, 600}, {113, 84}}, SizeCase{{640, 480}, {113, 84}},
                    SizeCase{{120, 113}, {113, 106}}, SizeCase{{114, 113}, {113, 112}},
                    SizeCase{{300, 300}, {113, 113}}, SizeCase{{50, 40}, {50, 40}},
                    SizeCase{{40, 30}, {40, 30}}, SizeCase{{1000, 1}, {113, 0}},
                    SizeCase{{113, 113}, {113, 113}}, SizeCase{{1, 1000}, {0, 113}}));

TEST(PictureView, DrawsFromTheTopLeftAndLeavesTheRestToTheBackground) {
    PictureView view;
    view.resize(113, 113);
    QImage red(200, 100, QImage::Format_RGB32);
    red.fill(Qt::red);
    view.SetPicture({red, {}});
    EXPECT_EQ(view.DrawnRect(), QRect(0, 0, 113, 56));
    const QImage shot = view.grab().toImage();
    EXPECT_EQ(shot.pixel(5, 5), qRgb(255, 0, 0));
    // Row 100 lies below the 56 drawn rows, so the window colour must show.
    EXPECT_EQ(shot.pixel(5, 100), view.palette().color(QPalette::Window).rgb());
}

TEST(PictureView, ReportsADrawingFaultOnceAfterThePaint) {
    dialogs::StartRecording();
    PictureView view;
    view.resize(113, 113);
    view.SetPicture({{}, QStringLiteral("JPEG error #42")});
    // Painting twice must still give one box, which is looked for after the posted events are
    // delivered.
    view.grab();
    view.grab();
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(dialogs::Shown().size(), 1u);
    EXPECT_EQ(dialogs::Shown()[0].text, QStringLiteral("JPEG error #42."));
    dialogs::StopRecording();
}

} // namespace
} // namespace window
