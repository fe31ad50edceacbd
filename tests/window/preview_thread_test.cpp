// A picture decodes off the window's thread: the window's events go through meanwhile, a newer
// click in the grid supersedes the decoding, and a close ends it and the window.

#include "form_fixture.h"
#include "test_pictures.h"
#include "window/catalogue_grid.h"
#include "window/picture_view.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

namespace window {
namespace {

using namespace Qt::StringLiterals;

// Many scans over many blocks: a picture at the bounds that takes a while to read.
const QByteArray kSlowJpeg = test::ProgressiveJpegBytes({2400, 2400}, 100);
const QByteArray kGif = test::GifBytes({40, 30}, {0});

class PreviewThread : public test::InFolder {
protected:
    void SetUp() override {
        InFolder::SetUp();
        catalogue.Exec(u"INSERT INTO katalog (CODE, foto, ext) VALUES ('000001', X'"_s +
                       QString::fromLatin1(kSlowJpeg.toHex()) + u"', 'jpg'), ('000002', X'"_s +
                       QString::fromLatin1(kGif.toHex()) + u"', 'gif');"_s);
        MakeForm(catalogue.Dir());
    }
    void Click(int row) {
        CatalogueGrid* grid = form->DBGrid1;
        const QModelIndex cell = grid->model()->index(row, 1);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
    }

    test_support::TempCatalogue catalogue;
};

TEST_F(PreviewThread, TheWindowsEventsGoThroughWhileAPictureDecodes) {
    bool firedDuringDecoding = false;
    QTimer::singleShot(0, form.get(), [&] { firedDuringDecoding = form->CommandRunning(); });
    Click(0);
    EXPECT_TRUE(firedDuringDecoding);
    EXPECT_EQ(form->Image1->Image().size(), QSize(2400, 2400));
    EXPECT_EQ(BoxTexts(), std::vector<QString>{});
}

TEST_F(PreviewThread, ANewerClickSupersedesTheDecoding) {
    QTimer::singleShot(0, form.get(), [&] { Click(1); });
    Click(0);
    QCoreApplication::processEvents(); // the newer click, held until the first command ended
    EXPECT_EQ(form->Image1->Image().size(), QSize(40, 30));
    EXPECT_FALSE(form->CommandRunning());
    EXPECT_EQ(BoxTexts(), std::vector<QString>{});
}

TEST_F(PreviewThread, ACloseEndsTheDecodingAndTheWindow) {
    QTimer::singleShot(0, form.get(), [&] { form->close(); });
    Click(0);
    EXPECT_TRUE(form->CloseAsked());
    EXPECT_TRUE(form->Image1->Image().isNull()); // the cancelled picture is not shown
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(BoxTexts(), std::vector<QString>{});
}

} // namespace
} // namespace window
