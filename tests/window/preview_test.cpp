/*
 * Clicks rows of the catalogue grid and checks what the preview image then holds and which error
 * boxes appeared. A parameterised test covers file types and damaged data, one case per extension
 * and content. Separate tests cover where a click counts, how often a fault is reported, and what
 * happens when the file changes behind an open form. Faults can surface while the image is
 * painted, so the tests grab the image and deliver posted events before reading the boxes.
 */
#include "form_fixture.h"
#include "test_pictures.h"
#include "window/catalogue_grid.h"
#include "window/picture_view.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QTest>

namespace window {
namespace {

using test_support::TempCatalogue;

// `Unchanged` means the marker picture from the previous click is still there, `Nothing` that the
// image was cleared, and `Picture` that the case's own picture replaced it.
enum class Shows { Picture, Unchanged, Nothing };

struct PreviewCase {
    const char* name;
    const char* ext; // nullptr: NULL
    QByteArray foto; // empty: NULL
    Shows shows;
    QSize drawn;         // for Shows::Picture
    const char* boxText; // nullptr: no box
};

void PrintTo(const PreviewCase& c, std::ostream* os) {
    *os << c.name;
}

// Two of the sound pictures are larger than the 113 pixel preview and one is smaller, so both
// scaled and unscaled drawing are covered.
const QByteArray kJpeg = test::JpegBytes({640, 480});
const QByteArray kGif = test::GifBytes({40, 30}, {0});
const QByteArray kProgressiveJpeg = test::ProgressiveJpegBytes({200, 100}, 10);
// A hostile file: a picture of a few hundred kilobytes that would take seconds to read.
const QByteArray kManyScansJpeg = test::ProgressiveJpegBytes({1024, 768}, 10'000);

// Each click first shows a marker picture, then clicks the row of the case.
class Preview : public test::InFolder, public testing::WithParamInterface<PreviewCase> {
protected:
    TempCatalogue catalogue;

    // The row is scrolled into view first, because the click is aimed at the cell's position
    // within the viewport.
    void Click(int row) {
        CatalogueGrid* grid = form->DBGrid1;
        const QModelIndex cell = grid->model()->index(row, 1);
        grid->scrollTo(cell);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
    }
};

// Fits the preview unscaled and differs in size from the pictures of the cases, so comparing sizes
// is enough to tell whether the marker is still shown.
const QSize kMarkerSize{50, 40};

TEST_P(Preview, ShowsJpegAndGifOnlyAndReportsFaults) {
    const PreviewCase& c = GetParam();
    const QString ext = c.ext ? u'\'' + QString::fromUtf8(c.ext) + u'\'' : QStringLiteral("NULL");
    // Empty bytes become SQL NULL here, not a zero-length blob; `EmptyJpegReportsOnceForEachClick`
    // covers both forms.
    const QString foto =
        c.foto.isEmpty() ? QStringLiteral("NULL") : u"X'" + test::HexOf(c.foto) + u'\'';
    catalogue.Exec(u"INSERT INTO katalog (CODE, foto, ext) VALUES ('000001', X'" +
                   test::HexOf(test::GifBytes(kMarkerSize, {1})) + u"', 'gif'), ('000002', " +
                   foto + u", " + ext + u");");
    MakeForm(catalogue.Dir());
    Click(0);
    // Without the marker in place, an `Unchanged` result would prove nothing, so the test stops
    // here.
    ASSERT_EQ(form->Image1->Image().size(), kMarkerSize);

    Click(1);
    // Two rounds of painting and event delivery: a fault reported in the first must not be
    // reported again in the second.
    form->Image1->grab();
    QCoreApplication::sendPostedEvents();
    form->Image1->grab();
    QCoreApplication::sendPostedEvents();

    const QImage& image = form->Image1->Image();
    switch (c.shows) {
    case Shows::Picture:
        // Compares the drawn size, not the picture's own: the 640x480 JPEG is drawn as 113x84,
        // while the 40x30 GIF keeps its size.
        EXPECT_EQ(form->Image1->DrawnRect(), QRect(QPoint(0, 0), c.drawn));
        break;
    case Shows::Unchanged:
        EXPECT_EQ(image.size(), kMarkerSize);
        break;
    case Shows::Nothing:
        EXPECT_TRUE(image.isNull());
        break;
    }
    // A null text must give an empty list, not a list with one empty text, because the comparison
    // also counts the boxes.
    const std::vector<QString> expected =
        c.boxText ? std::vector<QString>{QString::fromUtf8(c.boxText)} : std::vector<QString>{};
    EXPECT_EQ(BoxTexts(), expected);
}

// The extension, not the content, selects the reader. Case is ignored but the rest must match:
// "JPG" and "Jpeg" show, while "jpe", " jpg" and "png" are passed over silently even with valid
// JPEG bytes. Faults differ in what they leave behind: a JPEG with no data clears the image, while
// GIF bytes under "jpg" keep the marker. The ten bytes of the short GIF get past its six-byte
// signature but end inside the header.
INSTANTIATE_TEST_SUITE_P(
    Cases, Preview,
    testing::Values(
        PreviewCase{"UpperJpg", "JPG", kJpeg, Shows::Picture, {113, 84}, nullptr},
        PreviewCase{"MixedJpeg", "Jpeg", kJpeg, Shows::Picture, {113, 84}, nullptr},
        PreviewCase{"UpperGif", "GIF", kGif, Shows::Picture, {40, 30}, nullptr},
        PreviewCase{"Png", "png", kJpeg, Shows::Unchanged, {}, nullptr},
        PreviewCase{"Bmp", "bmp", kJpeg, Shows::Unchanged, {}, nullptr},
        PreviewCase{"Jpe", "jpe", kJpeg, Shows::Unchanged, {}, nullptr},
        PreviewCase{"LeadingSpace", " jpg", kJpeg, Shows::Unchanged, {}, nullptr},
        PreviewCase{"EmptyExt", "", kJpeg, Shows::Unchanged, {}, nullptr},
        PreviewCase{"NullExt",
                    nullptr,
                    {},
                    Shows::Unchanged,
                    {},
                    "Could not convert variant of type (Null) into type (OleStr)"},
        PreviewCase{"GifBytesAsJpg", "jpg", kGif, Shows::Unchanged, {}, "JPEG error #53."},
        PreviewCase{"EmptyJpg", "jpg", {}, Shows::Nothing, {}, "JPEG error #42."},
        PreviewCase{"ProgressiveJpg", "jpg", kProgressiveJpeg, Shows::Picture, {113, 56}, nullptr},
        PreviewCase{
            "TenThousandScansJpg", "jpg", kManyScansJpeg, Shows::Nothing, {}, "JPEG error #16."},
        PreviewCase{
            "ShortGif", "gif", kGif.left(10), Shows::Unchanged, {}, "Premature end of data."},
        PreviewCase{"BadSignature", "gif", kJpeg, Shows::Unchanged, {}, "Invalid GIF signature."}),
    [](const testing::TestParamInfo<PreviewCase>& info) { return std::string(info.param.name); });

class PreviewClicks : public test::InFolder {
protected:
    TempCatalogue catalogue;
};

// Only a left-button release over a data cell previews.
TEST_F(PreviewClicks, TitlesIndicatorEmptyAreaAndOtherButtonsShowNothing) {
    // The record holds a valid GIF, so any stray click that did reach the preview would be visible
    // as an image.
    catalogue.Exec(u"INSERT INTO katalog (CODE, foto, ext) VALUES ('000001', X'" +
                   test::HexOf(kGif) + u"', 'gif');");
    MakeForm(catalogue.Dir());
    CatalogueGrid* grid = form->DBGrid1;
    const QRect cell = grid->visualRect(grid->model()->index(0, 1));
    // The header clicks reuse the data cell's x or y, so they land on the title and indicator
    // belonging to that same cell.
    QTest::mouseClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(cell.center().x(), 5));
    QTest::mouseClick(grid->verticalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(5, cell.center().y()));
    // With a single row, a point just above the viewport's bottom edge is below the data.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      QPoint(cell.center().x(), grid->viewport()->height() - 2));
    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, cell.center());
    EXPECT_TRUE(form->Image1->Image().isNull());
    // The same point as the right click, now with the left button, shows that the earlier clicks
    // failed for the right reason.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(form->Image1->Image().size(), QSize(40, 30));
    EXPECT_TRUE(dialogs::Shown().empty());
}

TEST_F(PreviewClicks, EmptyJpegReportsOnceForEachClick) {
    catalogue.Exec(QStringLiteral("INSERT INTO katalog (CODE, foto, ext) VALUES "
                                  "('000001', NULL, 'jpg'), ('000002', X'', 'jpg');"));
    MakeForm(catalogue.Dir());
    CatalogueGrid* grid = form->DBGrid1;
    // Row 0 has a NULL foto and row 1 a zero-length one. Each is clicked once and painted twice,
    // so two boxes in total means one per click, not one per paint.
    for (int row : {0, 1}) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(row, 1)).center());
        for (int drawing = 0; drawing < 2; ++drawing) {
            form->Image1->grab();
            QCoreApplication::sendPostedEvents();
        }
    }
    EXPECT_EQ(BoxTexts(), (std::vector<QString>{QStringLiteral("JPEG error #42."),
                                                QStringLiteral("JPEG error #42.")}));
}

// The picture comes from the file when the row is clicked, and only from the clicked record:
// another process's VACUUM renumbers the rows of a table without a key, its delete leaves the
// record without a picture.
TEST_F(PreviewClicks, ShowsOnlyTheClickedRecordsPictureAfterOthersChangedTheFile) {
    // Having no INTEGER PRIMARY KEY, the table's rowids are not fixed and VACUUM may change them.
    TempCatalogue keyless(QStringLiteral(
        "CREATE TABLE katalog (CODE TEXT, foto BLOB, ext TEXT, name_tovara TEXT, cost REAL);"));
    QString rows;
    for (int i = 1; i <= 3; ++i) {
        // Record i gets a square GIF of side 10 * i, so the size of the shown image tells which
        // record it came from.
        rows += QStringLiteral("%1('00000%2', X'%3', 'gif')")
                    .arg(i > 1 ? QStringLiteral(", ") : QString())
                    .arg(i)
                    .arg(test::HexOf(test::GifBytes({10 * i, 10 * i}, {0})));
    }
    keyless.Exec(u"INSERT INTO katalog (CODE, foto, ext) VALUES " + rows + u';');
    MakeForm(keyless.Dir());
    CatalogueGrid* grid = form->DBGrid1;
    const auto click = [grid](int row) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(row, 1)).center());
    };

    // The form has already loaded its three rows. Once the first is deleted and the rest
    // renumbered, the old rowid 2 can belong to CODE 000003, so a lookup by that number alone
    // would show 30x30 where 20x20 is expected.
    keyless.Exec(QStringLiteral("DELETE FROM katalog WHERE CODE = '000001'; VACUUM;"));
    click(1);
    EXPECT_EQ(form->Image1->Image().size(), QSize(20, 20));
    click(2);
    EXPECT_EQ(form->Image1->Image().size(), QSize(30, 30));
    EXPECT_TRUE(dialogs::Shown().empty());

    keyless.Exec(QStringLiteral("DELETE FROM katalog WHERE CODE = '000002';"));
    click(1); // no picture any more: as for an empty foto
    // The 30x30 image is left over from the previous click; the missing record must not be
    // replaced by a neighbour's picture.
    EXPECT_EQ(form->Image1->Image().size(), QSize(30, 30));
    EXPECT_EQ(BoxTexts(), std::vector<QString>{QStringLiteral("Premature end of data.")});
}

} // namespace
} // namespace window
