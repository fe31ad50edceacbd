#include "harvest/site_base.h"
#include "harvest_state.h"
#include "listing_page.h"
#include "scripted_peer.h"
#include "temp_catalogue.h"
#include "window/error_box.h"
#include "window/form1.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace listing_page;

namespace {

const Product kKettle{u"418201"_s, u"images/kettle"_s, u"jpg"_s, u"Чайник"_s, u"1&nbsp;250"_s};
const Product kMixer{u"418202"_s, u"images/mixer"_s, u"gif"_s, u"Миксер"_s, u"990"_s};

// The harvest button of a real window over a catalogue in a folder of its own.
class WindowHarvest : public testing::Test {
protected:
    void SetUp() override {
        previous_ = QDir::currentPath();
        QDir::setCurrent(catalogue.Dir());
        window::dialogs::StartRecording();
        form = std::make_unique<window::TForm1>();
        form->Alert = [this] { ++alerts; };
        form->show();
        form->Edit5->setText(harvest::SiteBase() + u"index.php?cPath=418209_463431"_s);
        peer.Route("/cat/index.php?cPath=418209_463431",
                   peer::Reply("HTTP/1.1 200 OK", {}, Ansi(page).toStdString()));
    }
    void TearDown() override {
        form.reset();
        window::dialogs::StopRecording();
        QDir::setCurrent(previous_);
    }
    void ServePicture(const Product& p) {
        peer.Route(QString(u"/cat/"_s % p.picture % u"."_s % p.ext).toStdString(),
                   peer::Reply("HTTP/1.1 200 OK", {}, "picture of " + p.code.toStdString()));
    }
    std::vector<QString> BoxTexts() const {
        std::vector<QString> texts;
        for (const window::dialogs::ShownBox& box : window::dialogs::Shown())
            texts.push_back(box.text);
        return texts;
    }

    const QString page = Page({kKettle, kMixer});
    test_support::TempCatalogue catalogue;
    peer::ScriptedPeer peer;
    // The window makes its own Matcher.
    test_support::HarvestState harvestState{test_support::LoopbackSiteBase(peer.Port()),
                                            test_support::HarvestState::WithMatcher::No};
    std::unique_ptr<window::TForm1> form;
    int alerts = 0;

private:
    QString previous_;
};

TEST_F(WindowHarvest, ButtonFillsTheCatalogueAndTheBoxes) {
    ServePicture(kKettle);
    ServePicture(kMixer);

    form->Button1->click();

    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(catalogue.Count(), 2);
    EXPECT_EQ(alerts, 2);
    EXPECT_EQ(form->Edit1->text(), u"<tr class=\"productListing-even\">"_s);
    EXPECT_EQ(form->Edit2->text(), u"418202"_s);
    EXPECT_EQ(form->Edit3->text(), harvest::SiteBase() + u"images/mixer.gif"_s);
    EXPECT_EQ(form->Edit4->text(), u"990"_s);
    EXPECT_EQ(form->Memo2->toPlainText(), u"Миксер"_s);
    // The memo shows the CR LF line ends of the page text as line breaks.
    EXPECT_EQ(form->Memo1->toPlainText(), page.sliced(page.lastIndexOf(u"<tr class"_s)));
}

TEST_F(WindowHarvest, FailureShowsTheErrorBoxAndKeepsTheBoxesOfTheFailingRow) {
    ServePicture(kKettle);

    form->Button1->click();

    EXPECT_EQ(BoxTexts(), std::vector<QString>{u"HTTP/1.1 404 Not Found."_s});
    EXPECT_EQ(catalogue.Count(), 1);
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(form->Edit3->text(), harvest::SiteBase() + u"images/mixer.gif"_s);
    EXPECT_EQ(form->Edit4->text(), u"1250"_s);
    EXPECT_TRUE(form->Memo1->toPlainText().startsWith(u"<tr class=\"productListing-even\">"_s));
}

} // namespace

// Widgets need one application object for the whole run.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
