#include "harvest/listing_state.h"
#include "harvest/site_base.h"
#include "harvest_state.h"
#include "listing_page.h"
#include "scripted_peer.h"
#include "temp_catalogue.h"
#include "window/catalogue_grid.h"
#include "window/dialogs.h"
#include "window/form1.h"
#include "window/lifecycle.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <functional>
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
        for (const window::dialogs::ShownBox& box : window::dialogs::Shown()) {
            texts.push_back(box.text);
        }
        return texts;
    }

    QString page = Page({kKettle, kMixer});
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

// A record the engine refuses ends the run at its row, though the next row was already found
// and its picture fetched while the record was being stored: the boxes show the refused row, the
// grid stands on its record, pending, and the error box shows the engine's message.
TEST_F(WindowHarvest, ARefusedRecordEndsTheRunAtItsRowWithItsRecordPending) {
    const Product kIron{u"418203"_s, u"images/iron"_s, u"jpg"_s, u"Утюг"_s, u"2100"_s};
    page = Page({kKettle, kMixer, kIron});
    peer.Route("/cat/index.php?cPath=418209_463431",
               peer::Reply("HTTP/1.1 200 OK", {}, Ansi(page).toStdString()));
    for (const Product& p : {kKettle, kMixer, kIron}) {
        ServePicture(p);
    }
    catalogue.Exec(u"CREATE TRIGGER refuse BEFORE INSERT ON katalog WHEN NEW.CODE = '418202' "
                   u"BEGIN SELECT RAISE(ABORT, 'refused'); END;"_s);

    form->Button1->click();

    EXPECT_EQ(BoxTexts(), std::vector<QString>{u"refused."_s});
    EXPECT_EQ(catalogue.Count(), 1);
    EXPECT_EQ(alerts, 2);
    EXPECT_EQ(form->Edit1->text(), u"<tr class=\"productListing-even\">"_s);
    EXPECT_EQ(form->Edit2->text(), u"418202"_s);
    EXPECT_EQ(form->Edit3->text(), harvest::SiteBase() + u"images/mixer.gif"_s);
    EXPECT_EQ(form->Memo2->toPlainText(), u"Миксер"_s);
    EXPECT_EQ(form->Edit4->text(), u"990"_s);
    const qsizetype mixerRow = page.indexOf(u"<tr class=\"productListing-even\">"_s);
    EXPECT_EQ(form->Memo1->toPlainText(), page.sliced(mixerRow));
    EXPECT_EQ(form->DBGrid1->model()->rowCount(), 2);
    EXPECT_EQ(form->DBGrid1->currentIndex().row(), 1);
    EXPECT_EQ(form->DBGrid1->model()->index(1, 1).data().toString(), u"418202"_s);
    EXPECT_EQ(form->ADOTable1.State(), store::TableState::Inserting);
}

// The window's harvest logs its run: one harvest_run row for the press, one harvest_record row
// per stored record naming that run; a failing run keeps its message. The program's name is its
// executable's, as the installed `harvester` is started.
struct LoggedRun {
    const char* name;
    bool mixerServed;
    qint64 records;
    QString outcome;
    QVariant message;
};

void PrintTo(const LoggedRun& run, std::ostream* out) {
    *out << run.name;
}

class WindowRunLog : public WindowHarvest, public testing::WithParamInterface<LoggedRun> {
protected:
    void SetUp() override {
        previousName_ = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(u"harvester"_s);
        WindowHarvest::SetUp();
    }
    void TearDown() override {
        WindowHarvest::TearDown();
        QCoreApplication::setApplicationName(previousName_);
    }

private:
    QString previousName_;
};

// A time as the run log writes it, UTC to the millisecond; invalid when it is written otherwise.
QDateTime LoggedTime(const QVariant& value) {
    const QString text = value.toString();
    static const QRegularExpression kForm(
        u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"_s);
    if (!kForm.match(text).hasMatch()) {
        return {};
    }
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

TEST_P(WindowRunLog, ThePressWritesItsRunAndItsRecords) {
    const LoggedRun& c = GetParam();
    ServePicture(kKettle);
    if (c.mixerServed) {
        ServePicture(kMixer);
    }
    // The log keeps milliseconds: the bounds are cut to them too.
    const QDateTime before =
        QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch(), Qt::UTC);

    form->Button1->click();

    const QDateTime after = QDateTime::currentDateTimeUtc();
    const auto runs = catalogue.Rows(u"SELECT run_id, program, listing_address, started, ended, "
                                     u"records, outcome, message FROM harvest_run"_s);
    ASSERT_EQ(runs.size(), 1u);
    const auto& run = runs[0];
    EXPECT_EQ(run[1].toString(), u"harvester"_s);
    EXPECT_EQ(run[2].toString(), form->Edit5->text());
    const QDateTime started = LoggedTime(run[3]);
    const QDateTime ended = LoggedTime(run[4]);
    ASSERT_TRUE(started.isValid()) << run[3].toString().toStdString();
    ASSERT_TRUE(ended.isValid()) << run[4].toString().toStdString();
    EXPECT_EQ(started.timeSpec(), Qt::UTC);
    EXPECT_LE(before, started);
    EXPECT_LE(started, ended);
    EXPECT_LE(ended, after);
    EXPECT_EQ(run[5].toLongLong(), c.records);
    EXPECT_EQ(run[6].toString(), c.outcome);
    EXPECT_EQ(run[7], c.message);

    // Every stored record, and nothing else, names the run.
    EXPECT_EQ(catalogue.Count(), c.records);
    const auto logged = catalogue.Rows(
        u"SELECT k.id, r.run_id FROM katalog k LEFT JOIN harvest_record r ON r.record_id = k.id "
        u"ORDER BY k.id"_s);
    ASSERT_EQ(logged.size(), std::size_t(c.records));
    for (const auto& row : logged) {
        EXPECT_EQ(row[1], run[0]) << "record " << row[0].toLongLong();
    }
    EXPECT_EQ(catalogue.Rows(u"SELECT count(*) FROM harvest_record"_s)[0][0].toLongLong(),
              c.records);
}

INSTANTIATE_TEST_SUITE_P(
    Ending, WindowRunLog,
    testing::Values(LoggedRun{"Completed", true, 2, u"completed"_s, QVariant()},
                    LoggedRun{"Failed", false, 1, u"failed"_s,
                              QVariant(u"HTTP/1.1 404 Not Found"_s)}),
    [](const testing::TestParamInfo<LoggedRun>& info) { return info.param.name; });

// A picture that stops halfway for a second: the window goes on repainting within that one fetch,
// its boxes showing the row, while a press waits for the end of the run (a press of the clear
// button, which is then dropped).
TEST_F(WindowHarvest, AStalledPictureKeepsTheWindowAliveAndItsInputWaiting) {
    const std::string half(1000, 'k');
    peer.RouteActions("/cat/images/kettle.jpg",
                      {peer::Send("HTTP/1.1 200 OK\r\nContent-Length: 2000\r\n\r\n" + half),
                       peer::Stall(1000), peer::Send(half)});
    page = Page({kKettle});
    peer.Route("/cat/index.php?cPath=418209_463431",
               peer::Reply("HTTP/1.1 200 OK", {}, Ansi(page).toStdString()));
    int ticksInFetch = 0;
    QString pictureShown;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, form.get(), [&] {
        // The listing's request, then the picture's: the run is inside the picture's fetch.
        if (!form->CommandRunning() || peer.Requests().size() < 2 || catalogue.Count() > 0) {
            return;
        }
        if (++ticksInFetch == 1) {
            pictureShown = form->Edit3->text();
            QTest::mouseClick(form->Button2, Qt::LeftButton);
        }
    });
    ticker.start();
    form->Button1->click();
    ticker.stop();

    EXPECT_GE(ticksInFetch, 5);
    EXPECT_EQ(pictureShown, harvest::SiteBase() + u"images/kettle.jpg"_s);
    EXPECT_EQ(catalogue.Count(), 1) << "the clear button ran inside the run";
    EXPECT_EQ(alerts, 1);
    EXPECT_TRUE(BoxTexts().empty());

    // The press, made during the run, is dropped when its turn comes: it would have emptied the
    // catalogue of the record stored after it.
    QCoreApplication::processEvents();
    EXPECT_EQ(catalogue.Count(), 1);
}

// A page whose pictures after the first each take longer to come than the window waits between
// repaints, so the window shows progress while each of them is on its way, the first row stored.
// The names make every page rest longer than the part of it the memo shows while the run goes on.
class SlowWindowHarvest : public WindowHarvest {
protected:
    static constexpr int kRows = 4;
    static constexpr int kPictureMilliseconds = 80;

    void SetUp() override {
        WindowHarvest::SetUp();
        for (int i = 0; i < kRows; ++i) {
            const QString code = QString::number(418301 + i);
            products.push_back({code, u"images/p"_s + code, u"jpg"_s,
                                u"Товар "_s + code + u' ' + QString(u"жжжжжжж "_s).repeated(1200),
                                QString::number(100 + i)});
        }
        slowPage = Page(products);
        peer.Route("/cat/index.php?cPath=418209_463431",
                   peer::Reply("HTTP/1.1 200 OK", {}, Ansi(slowPage).toStdString()));
        for (int i = 0; i < kRows; ++i) {
            ServeSlowly(products[std::size_t(i)], i == 0 ? 0 : kPictureMilliseconds);
        }
    }
    void ServeSlowly(const Product& p, int milliseconds) {
        peer.RouteActions(QString(u"/cat/"_s % p.picture % u"."_s % p.ext).toStdString(),
                          peer::Fault::StallThenReply(
                              milliseconds, peer::Reply("HTTP/1.1 200 OK", {},
                                                        "picture " + p.code.toStdString())));
    }
    // Runs `during` at the first repaint of the run the button starts once a row is stored (the
    // window repaints while a picture is on its way too).
    void PressHarvestAndAtFirstRepaint(const std::function<void()>& during) {
        bool ran = false;
        QTimer waiting;
        waiting.setInterval(0);
        QObject::connect(&waiting, &QTimer::timeout, form.get(), [&] {
            if (catalogue.Count() == 0) {
                return;
            }
            waiting.stop();
            ran = true;
            ASSERT_TRUE(form->CommandRunning());
            during();
        });
        waiting.start();
        form->Button1->click();
        ASSERT_TRUE(ran) << "the run never repainted";
    }
    QString RestFrom(int row) const {
        return slowPage.sliced(slowPage.indexOf(Row(row, products[std::size_t(row)])));
    }

    std::vector<Product> products;
    QString slowPage;
};

TEST_F(SlowWindowHarvest, BoxesAndGridShowTheRunWhileItGoesOn) {
    QString edit1, edit2, edit3, memo1;
    int gridRow = -2, gridRows = -2, stored = -2;
    QString currentCode;
    PressHarvestAndAtFirstRepaint([&] {
        edit1 = form->Edit1->text();
        edit2 = form->Edit2->text();
        edit3 = form->Edit3->text();
        memo1 = form->Memo1->toPlainText();
        gridRow = form->DBGrid1->currentIndex().row();
        gridRows = form->DBGrid1->model()->rowCount();
        stored = catalogue.Count();
        currentCode = form->DBGrid1->model()->index(gridRow, 1).data().toString();
    });

    // The row being handled is the first one not yet stored.
    ASSERT_GE(stored, 1);
    ASSERT_LT(stored, kRows);
    const Product& handled = products[std::size_t(stored)];
    EXPECT_EQ(edit1, Row(stored, handled).section(u'\n', 0, 0));
    EXPECT_TRUE(RestFrom(stored).startsWith(memo1));
    EXPECT_FALSE(memo1.isEmpty());
    // Its picture on the way: the row's record is being filled in, the grid shows it as a row
    // of its own and stands on it; between rows the grid stands on the last stored one. Either
    // way the boxes and the grid agree on the row. (Requests tell nothing here: pictures are
    // asked for ahead of their rows.)
    ASSERT_TRUE(gridRows == stored || gridRows == stored + 1) << gridRows << " rows, " << stored;
    const bool inPictureFetch = gridRows == stored + 1;
    const Product& current = inPictureFetch ? handled : products[std::size_t(stored - 1)];
    EXPECT_EQ(edit2, current.code);
    EXPECT_EQ(edit3, harvest::SiteBase() + current.picture + u".jpg"_s);
    EXPECT_EQ(gridRow, gridRows - 1);
    EXPECT_EQ(currentCode, current.code);
}

TEST_F(SlowWindowHarvest, AfterTheRunTheBoxesHoldTheLastRowsTextsWhole) {
    form->Button1->click();

    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(catalogue.Count(), kRows);
    EXPECT_EQ(alerts, kRows);
    const Product& last = products.back();
    EXPECT_EQ(form->Edit1->text(), Row(kRows - 1, last).section(u'\n', 0, 0));
    EXPECT_EQ(form->Memo1->toPlainText(), RestFrom(kRows - 1));
    EXPECT_EQ(form->Edit2->text(), last.code);
    EXPECT_EQ(form->Edit3->text(), harvest::SiteBase() + last.picture + u".jpg"_s);
    EXPECT_EQ(form->Memo2->toPlainText(), last.name);
    EXPECT_EQ(form->Edit4->text(), last.price);
    EXPECT_EQ(form->DBGrid1->currentIndex().row(), kRows - 1);
    EXPECT_EQ(form->DBGrid1->model()->rowCount(), kRows);
}

TEST_F(SlowWindowHarvest, AfterAFailureTheBoxesHoldTheFailingRowsTextsWhole) {
    const Product& failing = products[2];
    peer.Route(QString(u"/cat/"_s % failing.picture % u".jpg"_s).toStdString(),
               peer::Reply("HTTP/1.1 404 Not Found", {}, {}));

    form->Button1->click();

    EXPECT_EQ(BoxTexts(), std::vector<QString>{u"HTTP/1.1 404 Not Found."_s});
    EXPECT_EQ(catalogue.Count(), 2);
    EXPECT_EQ(alerts, 2);
    EXPECT_EQ(form->Edit1->text(), Row(2, failing).section(u'\n', 0, 0));
    EXPECT_EQ(form->Memo1->toPlainText(), RestFrom(2));
    EXPECT_EQ(form->Edit2->text(), failing.code);
    EXPECT_EQ(form->Edit3->text(), harvest::SiteBase() + failing.picture + u".jpg"_s);
    EXPECT_EQ(form->Memo2->toPlainText(), products[1].name);
    EXPECT_EQ(form->Edit4->text(), products[1].price);
    // The failing row's record is pending and current.
    EXPECT_EQ(form->DBGrid1->model()->rowCount(), 3);
    EXPECT_EQ(form->DBGrid1->currentIndex().row(), 2);
}

TEST_F(SlowWindowHarvest, APressAndTypingDuringARunAreHandledAfterIt) {
    const QString address = form->Edit5->text();
    QString typedDuring;
    PressHarvestAndAtFirstRepaint([&] {
        QTest::keyClicks(form->Edit5, u"#x"_s);
        typedDuring = form->Edit5->text();
        QTest::mouseClick(form->Button2, Qt::LeftButton);
    });

    EXPECT_EQ(typedDuring, address);
    EXPECT_EQ(form->Edit5->text(), address);
    EXPECT_EQ(catalogue.Count(), kRows) << "the clear button ran inside the run";
    EXPECT_EQ(alerts, kRows);

    // The typing lands after the run; the clear press is dropped, as input on records is.
    QCoreApplication::processEvents();
    EXPECT_EQ(form->Edit5->text(), address + u"#x"_s);
    EXPECT_EQ(catalogue.Count(), kRows);
    EXPECT_EQ(form->DBGrid1->model()->rowCount(), kRows);
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(SlowWindowHarvest, ASecondHarvestAskedForDuringARunStartsAfterIt) {
    int runningAtSecondPress = 0;
    PressHarvestAndAtFirstRepaint([&] {
        form->Button1->click();
        runningAtSecondPress = catalogue.Count();
    });
    EXPECT_LT(runningAtSecondPress, kRows);
    EXPECT_EQ(catalogue.Count(), kRows);

    QCoreApplication::processEvents();
    EXPECT_EQ(catalogue.Count(), 2 * kRows);
    EXPECT_EQ(alerts, 2 * kRows);
    EXPECT_TRUE(BoxTexts().empty());
}

// The file's trigger never ends the first post (its query would run for hours before the bound
// of a statement's work stops it): the window still hears its close, which interrupts the post,
// stores nothing of the row, logs the run as stopped and closes the window without a box.
TEST_F(WindowHarvest, ACloseInterruptsAPostThatWouldNeverEnd) {
    ServePicture(kKettle);
    ServePicture(kMixer);
    catalogue.Exec(u"CREATE TRIGGER slow AFTER INSERT ON katalog BEGIN SELECT count(*) FROM "
                   "(WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) SELECT "
                   "length(hex(randomblob(1000000))) FROM r); END;"_s);
    QTimer::singleShot(300, form.get(), [this] { form->close(); });

    form->Button1->click();

    EXPECT_TRUE(form->CloseAsked());
    EXPECT_EQ(catalogue.Count(), 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(harvest::state::Matcher, nullptr);
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(catalogue.Rows(u"SELECT records, outcome FROM harvest_run"_s),
              (std::vector<std::vector<QVariant>>{{qint64(0), u"stopped"_s}}));
}

// A close from the window system and one from the program itself, heard at a repaint while the
// second row's picture is on its way.
class CloseDuringARun : public SlowWindowHarvest, public testing::WithParamInterface<bool> {};

TEST_P(CloseDuringARun, StopsTheRunWithNoPartialRecordAndThenCloses) {
    const bool fromWindowSystem = GetParam();
    bool closedDuring = true;
    int storedAtClose = -1;
    QString captionAfterClose;
    PressHarvestAndAtFirstRepaint([&] {
        storedAtClose = catalogue.Count();
        if (fromWindowSystem) {
            QCloseEvent close;
            QApplication::sendEvent(form->windowHandle(), &close);
            closedDuring = close.isAccepted();
        } else {
            closedDuring = form->close();
        }
        captionAfterClose = form->windowTitle();
    });

    EXPECT_FALSE(closedDuring);
    EXPECT_EQ(captionAfterClose, u"Form1 (closing\u2026)"_s);
    // The row whose picture was on its way is not stored, and no row after it is looked at.
    EXPECT_EQ(catalogue.Count(), storedAtClose);
    EXPECT_LT(storedAtClose, kRows);
    EXPECT_EQ(alerts, storedAtClose);
    // The code box names the last row the run looked at: the one on its way or the one before.
    ASSERT_GE(storedAtClose, 1);
    const QString lastCode = form->Edit2->text();
    EXPECT_TRUE(lastCode == products[std::size_t(storedAtClose)].code ||
                lastCode == products[std::size_t(storedAtClose - 1)].code)
        << lastCode.toStdString();
    EXPECT_EQ(form->DBGrid1->model()->rowCount(), storedAtClose);
    EXPECT_TRUE(form->isVisible());
    EXPECT_NE(harvest::state::Matcher, nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    QCoreApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(harvest::state::Matcher, nullptr);
    EXPECT_TRUE(BoxTexts().empty());
}

// Input asked for before the close goes with it: nothing runs after the window closed.
TEST_F(SlowWindowHarvest, ACloseDropsTheInputHeldBeforeIt) {
    PressHarvestAndAtFirstRepaint([&] {
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QTest::mouseClick(form->Button2, Qt::LeftButton);
        form->close();
        QTest::mouseClick(form->Button1, Qt::LeftButton);
    });
    const int stored = catalogue.Count();
    ASSERT_GT(stored, 0);

    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(catalogue.Count(), stored);
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(SlowWindowHarvest, TheCursorShowsTheRunBusy) {
    Qt::CursorShape during = Qt::ArrowCursor;
    PressHarvestAndAtFirstRepaint([&] {
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        during = QApplication::overrideCursor()->shape();
    });
    EXPECT_EQ(during, Qt::BusyCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Input made during a run reaches the window's widgets either straight (as the program sends it)
// or through its window, as the window system delivers it.
enum class Delivery { ToWidget, ThroughWindow };

class InputDuringARun : public SlowWindowHarvest, public testing::WithParamInterface<Delivery> {
protected:
    void Click(QWidget* widget, QPoint at = {}) {
        if (at.isNull()) {
            at = widget->rect().center();
        }
        if (GetParam() == Delivery::ToWidget) {
            QTest::mouseClick(widget, Qt::LeftButton, {}, at);
        } else {
            QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {},
                              widget->mapTo(form.get(), at));
        }
    }
    void Key(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        if (GetParam() == Delivery::ToWidget) {
            QTest::keyClick(widget, key, modifiers);
        } else {
            QTest::keyClick(form->windowHandle(), key, modifiers);
        }
    }
    QPoint GridCell(int row) const {
        return form->DBGrid1->visualRect(form->DBGrid1->model()->index(row, 1)).center();
    }
};

// A click on a grid row would pick another record once the rows have moved; Ctrl+Delete would
// delete it. Both are dropped; the grid stays on the last stored record and nothing is asked.
TEST_P(InputDuringARun, ThatPicksOrDeletesARecordIsDropped) {
    PressHarvestAndAtFirstRepaint([&] {
        form->DBGrid1->setFocus();
        Click(form->DBGrid1->viewport(), GridCell(0));
        Key(form->DBGrid1, Qt::Key_Up);
        Key(form->DBGrid1, Qt::Key_Delete, Qt::ControlModifier);
    });
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }

    EXPECT_EQ(catalogue.Count(), kRows);
    EXPECT_EQ(form->DBGrid1->currentIndex().row(), kRows - 1);
    EXPECT_EQ(form->ADOTable1.CurrentRow(), kRows - 1);
    // Neither the preview of a clicked row (its bytes are no JPEG) nor the delete question.
    EXPECT_TRUE(BoxTexts().empty());
}

// A press of the clear button, by the mouse or by the keyboard, would empty the catalogue of the
// records stored after it, which the user never saw: it is dropped like input in the grid.
TEST_P(InputDuringARun, ThatClearsTheCatalogueIsDropped) {
    PressHarvestAndAtFirstRepaint([&] {
        Click(form->Button2);
        form->Button2->setFocus();
        Key(form->Button2, Qt::Key_Space);
    });
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(catalogue.Count(), kRows);
    EXPECT_EQ(form->DBGrid1->model()->rowCount(), kRows);
    EXPECT_TRUE(BoxTexts().empty());
    // After the run the button clears as always.
    Click(form->Button2);
    EXPECT_EQ(catalogue.Count(), 0);
}

// A press of the harvest button waits for the run and then runs a harvest of its own; typing into
// the address box goes there, also when it follows a click that put the focus there.
TEST_P(InputDuringARun, ThatPressesTheButtonOrTypesWaitsAndRunsAfterIt) {
    const QString address = form->Edit5->text();
    PressHarvestAndAtFirstRepaint([&] {
        Click(form->Edit5, {form->Edit5->width() - 2, form->Edit5->height() / 2});
        Key(form->Edit5, Qt::Key_End);
        Key(form->Edit5, Qt::Key_NumberSign);
        Click(form->Button1);
    });
    EXPECT_EQ(catalogue.Count(), kRows);
    EXPECT_EQ(form->Edit5->text(), address);

    for (int i = 0; i < 3 && catalogue.Count() == kRows; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(catalogue.Count(), 2 * kRows);
    EXPECT_EQ(alerts, 2 * kRows);
    EXPECT_EQ(form->Edit5->text(), address + u'#');
    EXPECT_TRUE(BoxTexts().empty());
}

// The whole program's loop: a close while the listing page is on its way cuts the wait, and the
// program ends as after any close.
TEST_F(WindowHarvest, ACloseWhileThePageIsOnItsWayEndsTheProgramWithZero) {
    peer.RouteActions("/cat/index.php?cPath=418209_463431",
                      peer::Fault::StallThenReply(600'000, peer::Reply("HTTP/1.1 200 OK", {}, {})));
    form.reset();
    QTimer closing;
    closing.setInterval(5);
    const int code = window::RunMainWindow([&] {
        auto made = std::make_unique<window::TForm1>();
        made->Edit5->setText(harvest::SiteBase() + u"index.php?cPath=418209_463431"_s);
        QMetaObject::invokeMethod(made->Button1, &QPushButton::click, Qt::QueuedConnection);
        QObject::connect(&closing, &QTimer::timeout, made.get(), [&, window = made.get()] {
            if (!peer.Requests().empty()) {
                closing.stop();
                QCloseEvent close;
                QApplication::sendEvent(window->windowHandle(), &close);
            }
        });
        closing.start();
        return made;
    });

    EXPECT_EQ(code, 0);
    EXPECT_EQ(peer.Requests().size(), 1u);
    EXPECT_EQ(catalogue.Count(), 0);
    EXPECT_EQ(harvest::state::Matcher, nullptr);
    EXPECT_TRUE(BoxTexts().empty());
}

INSTANTIATE_TEST_SUITE_P(Delivered, InputDuringARun,
                         testing::Values(Delivery::ToWidget, Delivery::ThroughWindow),
                         [](const testing::TestParamInfo<Delivery>& info) {
                             return info.param == Delivery::ToWidget ? "ToWidget" : "ThroughWindow";
                         });

INSTANTIATE_TEST_SUITE_P(From, CloseDuringARun, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "WindowSystem" : "Program";
                         });

} // namespace

// Widgets need one application object for the whole run.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
