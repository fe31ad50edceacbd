// katalog-harvest and the window on one catalogue: the window open on it, its table active as a
// user's is, while a katalog-harvest child process harvests into the same file and the window's
// own harvest runs meanwhile.

#include "harvest_process.h"
#include "harvest_state.h"
#include "scripted_peer.h"
#include "shop.h"
#include "temp_catalogue.h"
#include "window/dialogs.h"
#include "window/form1.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using shop::Item;

std::vector<std::string> Records(const std::vector<Item>& items) {
    std::vector<std::string> records;
    for (const Item& item : items) {
        records.push_back(shop::StoredRecord(item));
    }
    return records;
}

class WindowBesideKatalogHarvest : public testing::Test {
protected:
    void SetUp() override {
        previousDir_ = QDir::currentPath();
        previousName_ = QCoreApplication::applicationName();
        // The window finds katalog.mdb in its working folder and logs its runs under its
        // executable's name, as the installed program is started.
        QDir::setCurrent(catalogue.Dir());
        QCoreApplication::setApplicationName(u"harvester"_s);
        window::dialogs::StartRecording();
        form = std::make_unique<window::TForm1>();
        form->Alert = [] {};
        // The child runs in a locale with a "." separator; the window reads prices alike.
        form->DecimalSeparator = u'.';
        form->show();
    }
    void TearDown() override {
        form.reset();
        window::dialogs::StopRecording();
        QCoreApplication::setApplicationName(previousName_);
        QDir::setCurrent(previousDir_);
    }
    QStringList Arguments(const QString& address) const {
        return {u"--catalogue"_s, catalogue.Path(), u"--site-base"_s, site.SiteBase(), address};
    }
    // Serves every picture after a little wait, and the one of `slow` after a long one.
    void ServePictures(const std::vector<Item>& items, const Item* slow, int slowMilliseconds) {
        for (const Item& item : items) {
            server.RouteActions(
                shop::Shop::PictureTarget(item),
                peer::Fault::StallThenReply(
                    &item == slow ? slowMilliseconds : 3,
                    peer::Reply("HTTP/1.1 200 OK", {}, item.picture.toStdString())));
        }
    }

    peer::ScriptedPeer server;
    shop::Shop site{server};
    test_support::TempCatalogue catalogue;
    // The window makes its own Matcher.
    test_support::HarvestState harvestState{site.SiteBase(),
                                            test_support::HarvestState::WithMatcher::No};
    std::unique_ptr<window::TForm1> form;

private:
    QString previousDir_;
    QString previousName_;
};

// The window harvests its page while the child waits on a picture in the middle of its own: the
// two runs' posts interleave in the file. Every record of each is stored once, whole, under the
// run of the program and page it came from, and the file stays sound.
TEST_F(WindowBesideKatalogHarvest, BothHarvestIntoTheCatalogueTheWindowHoldsOpen) {
    constexpr int kRows = 60;
    const auto theirs = shop::MakeItems(0, kRows, 2000);
    const auto mine = shop::MakeItems(1000, kRows, 2000);
    const QString childPage = site.AddPage(u"1"_s, theirs);
    const QString windowPage = site.AddPage(u"2"_s, mine);
    const Item& stalled = theirs[kRows / 2];
    ServePictures(theirs, &stalled, 3000);
    ServePictures(mine, nullptr, 0);
    ASSERT_TRUE(form->ADOTable1.Active());

    shop::HarvestProcess child(Arguments(childPage), catalogue.Dir());
    ASSERT_TRUE(shop::WaitForRequest(server, shop::Shop::PictureTarget(stalled)));
    form->Edit5->setText(windowPage);
    form->Button1->click();
    const shop::Outcome outcome = child.Finish();

    EXPECT_EQ(outcome.exit, 0) << outcome.err.toStdString();
    std::vector<std::string> shown;
    for (const window::dialogs::ShownBox& box : window::dialogs::Shown()) {
        shown.push_back(box.text.toStdString());
    }
    EXPECT_EQ(shown, std::vector<std::string>{});

    const std::vector<std::string> expectedMine = Records(mine);
    const std::vector<std::string> expectedTheirs = Records(theirs);
    std::vector<std::string> ours, others;
    int switches = 0;
    bool lastWasOurs = false;
    for (const std::string& record : shop::StoredRecords(catalogue)) {
        const bool isOurs =
            std::find(expectedMine.begin(), expectedMine.end(), record) != expectedMine.end();
        (isOurs ? ours : others).push_back(record);
        switches += !ours.empty() && !others.empty() && isOurs != lastWasOurs ? 1 : 0;
        lastWasOurs = isOurs;
    }
    EXPECT_EQ(ours, expectedMine);
    EXPECT_EQ(others, expectedTheirs);
    // Not a requirement of the programs, but of the test: the window's run fell inside the
    // child's.
    EXPECT_GE(switches, 2);

    // One run each, completed with its own count; each record names the run it came from.
    const auto runs = catalogue.Rows(
        u"SELECT program, listing_address, records, outcome FROM harvest_run ORDER BY program"_s);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0][0].toString(), u"harvester"_s);
    EXPECT_EQ(runs[0][1].toString(), windowPage);
    EXPECT_EQ(runs[0][2].toLongLong(), kRows);
    EXPECT_EQ(runs[0][3].toString(), u"completed"_s);
    EXPECT_EQ(runs[1][0].toString(), u"katalog-harvest"_s);
    EXPECT_EQ(runs[1][1].toString(), childPage);
    EXPECT_EQ(runs[1][2].toLongLong(), kRows);
    EXPECT_EQ(runs[1][3].toString(), u"completed"_s);
    const auto named = catalogue.Rows(
        u"SELECT substr(k.CODE, 1, 3), h.program, h.listing_address, count(*) FROM katalog k "
        u"LEFT JOIN harvest_record r ON r.record_id = k.id LEFT JOIN harvest_run h ON "
        u"h.run_id = r.run_id GROUP BY 1, 2, 3 ORDER BY 1"_s);
    ASSERT_EQ(named.size(), 2u);
    EXPECT_EQ(named[0][0].toString(), u"100"_s);
    EXPECT_EQ(named[0][1].toString(), u"katalog-harvest"_s);
    EXPECT_EQ(named[0][2].toString(), childPage);
    EXPECT_EQ(named[0][3].toLongLong(), kRows);
    EXPECT_EQ(named[1][0].toString(), u"101"_s);
    EXPECT_EQ(named[1][1].toString(), u"harvester"_s);
    EXPECT_EQ(named[1][2].toString(), windowPage);
    EXPECT_EQ(named[1][3].toLongLong(), kRows);
    EXPECT_EQ(catalogue.Rows(u"SELECT count(*) FROM harvest_record"_s)[0][0].toLongLong(),
              2 * kRows);

    const auto integrity = catalogue.Rows(u"PRAGMA integrity_check"_s);
    ASSERT_EQ(integrity.size(), 1u);
    EXPECT_EQ(integrity[0][0].toString(), u"ok"_s);
}

} // namespace

// Widgets need one application object for the whole run.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
