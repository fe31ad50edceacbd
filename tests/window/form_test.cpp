/*
 * Drives the real main window through its widgets and reads the results back from geometry, the
 * grid's model and the recorded boxes. The layout tests walk the kControls table, which
 * ControlNamed ties to the form's members, while TextOf and TextRoom tell what a control says and
 * where it draws it. The startup tests open the window without a usable table and follow it until
 * the clear button opens one. Tests of the program's exit code go through RunMainWindow with a
 * factory instead of MakeForm.
 */
#include "form_fixture.h"
#include "harvest/listing_state.h"
#include "harvest/price_conversion.h"
#include "harvest/site_base.h"
#include "harvest/site_settings.h"
#include "window/catalogue_grid.h"
#include "window/lifecycle.h"
#include "window/picture_view.h"
#include "window/table_model.h"

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <stdexcept>

namespace window {
namespace {

using test_support::TempCatalogue;

// One expected control: kind is the class name its meta object reports, design its rectangle in
// pixels at 96 dots per inch. A null text skips the text check and the caption check, as for the
// picture, the grid and Edit5, whose text depends on the site base.
struct ControlCase {
    const char* name;
    const char* kind;
    QRect design;
    const char* text;
};

const ControlCase kControls[] = {
    {"Image1", "window::PictureView", {561, 296, 113, 113}, nullptr},
    {"DBGrid1", "window::CatalogueGrid", {8, 158, 666, 91}, nullptr},
    {"Button1", "QPushButton", {24, 16, 75, 25}, "Грабим"},
    {"Edit1", "QLineEdit", {24, 47, 369, 21}, "Edit1"},
    {"Edit2", "QLineEdit", {24, 74, 369, 21}, "Edit2"},
    {"Edit3", "QLineEdit", {24, 104, 369, 21}, "Edit3"},
    {"Memo1", "QPlainTextEdit", {8, 255, 547, 340}, "Memo1"},
    {"Button2", "QPushButton", {680, 296, 83, 25}, "Очистить базу"},
    {"Edit5", "QLineEdit", {136, 8, 538, 21}, nullptr},
    {"Edit4", "QLineEdit", {24, 131, 369, 21}, "Edit4"},
    {"Memo2", "QPlainTextEdit", {399, 47, 275, 105}, "Memo2"},
};

// Ties the names in kControls to the form's public members. A name missing here yields nullptr,
// which the layout test catches with an ASSERT before it uses the control; a new row in kControls
// therefore needs an entry here too.
QWidget* ControlNamed(TForm1& form, const QString& name) {
    const std::pair<const char*, QWidget*> controls[] = {
        {"Image1", form.Image1}, {"DBGrid1", form.DBGrid1}, {"Button1", form.Button1},
        {"Edit1", form.Edit1},   {"Edit2", form.Edit2},     {"Edit3", form.Edit3},
        {"Memo1", form.Memo1},   {"Button2", form.Button2}, {"Edit5", form.Edit5},
        {"Edit4", form.Edit4},   {"Memo2", form.Memo2}};
    for (const auto& [controlName, control] : controls) {
        if (name == QLatin1String(controlName)) {
            return control;
        }
    }
    return nullptr;
}

// The control types share no common text accessor, so each is tried by cast; other kinds, such as
// the picture and the grid, give an empty string.
QString TextOf(QWidget* control) {
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        return button->text();
    }
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        return edit->text();
    }
    if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
        return memo->toPlainText();
    }
    return {};
}

class Window : public test::InFolder {
protected:
    // TearDown drops the form before this member is destroyed, so the window does not outlive its
    // catalogue.
    TempCatalogue catalogue;
};

// At 96 dots per inch the layout holds as made: with Tahoma because Windows measures its text
// 13 pixels high, with a stand-in because a stand-in never moves the layout.
TEST_F(Window, ControlsSitWhereTheLayoutPutsThem) {
    MakeForm(catalogue.Dir());
    // The design rectangles below are compared pixel for pixel, which makes sense just at this
    // resolution; on another screen the test stops here instead of failing control by control.
    ASSERT_EQ(qRound(form->screen()->logicalDotsPerInchY()), 96);
    EXPECT_EQ(form->Scale().textHeight, 13);
    if (test::DesignFontInstalled()) {
        EXPECT_EQ(QFontInfo(form->font()).family(), QStringLiteral("Tahoma"));
    }
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Form1"));
    EXPECT_EQ(form->size(), QSize(771, 603));
    for (const ControlCase& expected : kControls) {
        SCOPED_TRACE(expected.name);
        QWidget* control = ControlNamed(*form, QString::fromUtf8(expected.name));
        ASSERT_NE(control, nullptr);
        EXPECT_STREQ(control->metaObject()->className(), expected.kind);
        EXPECT_EQ(control->geometry(), expected.design);
        // Controls are expected to use the window's font size, since a size of their own would
        // change how text fits the fixed rectangles.
        EXPECT_EQ(control->font().pixelSize(), form->font().pixelSize());
        if (expected.text != nullptr) {
            EXPECT_EQ(TextOf(control), QString::fromUtf8(expected.text));
        }
    }
    // Edit5 is null in kControls because its start text follows harvest::SiteBase(), which
    // settings can change.
    EXPECT_EQ(form->Edit5->text(), harvest::SiteBase() + u"index.php?cPath=418209_463431");
    for (QPlainTextEdit* memo : {form->Memo1, form->Memo2}) {
        EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }
}

// The rectangle a control draws its text in.
QRect TextRoom(QWidget* control) {
    const QStyle* style = control->style();
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        QStyleOptionButton option;
        // initFrom copies the widget's rectangle and state into the option; without it the style
        // would measure an empty button.
        option.initFrom(button);
        option.text = button->text();
        return style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    }
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        QStyleOptionFrame option;
        option.initFrom(edit);
        // initFrom does not set the frame's width. Left at zero, the contents rectangle would
        // include the frame and come out too wide.
        option.lineWidth = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
        // Inside its frame the box keeps 2 pixels free on either side of the text.
        return style->subElementRect(QStyle::SE_LineEditContents, &option, edit)
            .marginsRemoved(edit->textMargins())
            .adjusted(2, 0, -2, 0);
    }
    if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
        // The document keeps its own margin inside the viewport, so it is taken off on all four
        // sides.
        const int margin = qRound(memo->document()->documentMargin());
        return memo->viewport()->rect().adjusted(margin, margin, -margin, -margin);
    }
    return {};
}

// Every caption is whole, with room to spare on either side, in the font the window chose.
TEST_F(Window, EveryCaptionFitsItsControl) {
    MakeForm(catalogue.Dir());
    constexpr int kMargin = 2;
    for (const ControlCase& expected : kControls) {
        // Controls without an expected text have no caption to measure.
        if (expected.text == nullptr) {
            continue;
        }
        SCOPED_TRACE(expected.name);
        QWidget* control = ControlNamed(*form, QString::fromUtf8(expected.name));
        const QFontMetrics metrics(control->font());
        const QRect room = TextRoom(control);
        // The margin counts on both sides: a caption 40 pixels wide needs a room of at least 44.
        EXPECT_LE(metrics.horizontalAdvance(TextOf(control)) + 2 * kMargin, room.width());
        EXPECT_LE(metrics.height(), room.height());
    }
}

TEST_F(Window, TabOrderStartsAtTheGridAndSkipsThePicture) {
    MakeForm(catalogue.Dir());
    const std::vector<QWidget*> order{form->DBGrid1, form->Button1, form->Edit1,   form->Edit2,
                                      form->Edit3,   form->Memo1,   form->Button2, form->Edit5,
                                      form->Edit4,   form->Memo2};
    EXPECT_EQ(form->focusWidget(), form->DBGrid1);
    QWidget* control = form->DBGrid1;
    for (size_t i = 1; i < order.size(); ++i) {
        // The focus chain also holds the inner widgets of the grid and the memos, such as
        // viewports and scroll bars. The loop steps over whatever takes no focus, is hidden or is
        // not a direct child of the form, and so lands on the next control that counts as a tab
        // stop.
        do {
            control = control->nextInFocusChain();
        } while (control->focusPolicy() == Qt::NoFocus || !control->isVisibleTo(form.get()) ||
                 control->parentWidget() != form.get());
        EXPECT_EQ(control, order[i]) << i;
    }
}

TEST_F(Window, EditBoxesKeepTextsOfAnyLength) {
    MakeForm(catalogue.Dir());
    // The text is 21 + 40000 + 4 = 40025 characters long, more than the 32767 a QLineEdit takes by
    // default. An edit box left at that default would cut it and fail the comparison.
    const QString longAddress =
        QStringLiteral("http://localhost/cat/") + QString(40000, u'a') + QStringLiteral(".jpg");
    for (QLineEdit* edit : {form->Edit1, form->Edit2, form->Edit3, form->Edit4, form->Edit5}) {
        edit->setText(longAddress);
        EXPECT_EQ(edit->text(), longAddress) << edit->objectName().toStdString();
    }
}

TEST_F(Window, ResizingLeavesEveryControlInPlace) {
    MakeForm(catalogue.Dir());
    const QRect grid = form->DBGrid1->geometry(), memo = form->Memo1->geometry();
    form->resize(1200, 900);
    // Layout work may be posted rather than done at once; delivering it here gives a control the
    // chance to move before the geometry is compared.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(form->DBGrid1->geometry(), grid);
    EXPECT_EQ(form->Memo1->geometry(), memo);
}

TEST_F(Window, WorkingCatalogueOpensWithoutABox) {
    // One record has a picture and the other a NULL one, so that both texts of the foto column are
    // seen.
    catalogue.Exec(QStringLiteral("INSERT INTO katalog (CODE, foto, ext) VALUES "
                                  "('123456', X'0102', 'jpg'), ('654321', NULL, 'gif');"));
    MakeForm(catalogue.Dir());
    EXPECT_TRUE(dialogs::Shown().empty());
    QAbstractItemModel* model = form->DBGrid1->model();
    ASSERT_EQ(model->columnCount(), 6);
    EXPECT_EQ(model->rowCount(), 2);
    const QStringList titles{QStringLiteral("id"),          QStringLiteral("CODE"),
                             QStringLiteral("foto"),        QStringLiteral("ext"),
                             QStringLiteral("name_tovara"), QStringLiteral("cost")};
    for (int column = 0; column < 6; ++column) {
        EXPECT_EQ(model->headerData(column, Qt::Horizontal).toString(), titles[column]);
    }
    // The letter case tells the two apart: "(BLOB)" stands for a stored picture and "(Blob)" for
    // NULL.
    EXPECT_EQ(model->index(0, 2).data().toString(), QStringLiteral("(BLOB)"));
    EXPECT_EQ(model->index(1, 2).data().toString(), QStringLiteral("(Blob)"));
    EXPECT_EQ(model->index(0, 1).data().toString(), QStringLiteral("123456"));
    // The row header has text for the current row, which is row 0 after opening, and none for row
    // 1.
    EXPECT_FALSE(model->headerData(0, Qt::Vertical).toString().isEmpty());
    EXPECT_TRUE(model->headerData(1, Qt::Vertical).toString().isEmpty());
    EXPECT_EQ(form->DBGrid1->currentIndex().row(), 0);
    EXPECT_NE(harvest::state::Matcher, nullptr);
}

// A way for the catalogue to be unusable at startup, with the number of error boxes it causes: two
// when the file is missing, one when the file is there without a katalog table.
struct StartupCase {
    const char* name;
    const char* schema; // nullptr: no catalogue file at all
    size_t boxes;
};

class Startup : public test::InFolder, public testing::WithParamInterface<StartupCase> {};

// Follows one window from the failed start to the opened table. The box count is checked after
// each step, so a step that should stay silent shows up at once when it does not.
TEST_P(Startup, ReportsEachComponentsFailureThenOpensTheWindow) {
    QTemporaryDir empty;
    std::unique_ptr<TempCatalogue> catalogue;
    if (GetParam().schema != nullptr) {
        catalogue = std::make_unique<TempCatalogue>(QString::fromUtf8(GetParam().schema));
    }
    MakeForm(catalogue ? catalogue->Dir() : empty.path());

    ASSERT_EQ(dialogs::Shown().size(), GetParam().boxes);
    for (const dialogs::ShownBox& box : dialogs::Shown()) {
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_FALSE(box.text.isEmpty());
    }
    EXPECT_TRUE(form->isVisible());
    EXPECT_NE(harvest::state::Matcher, nullptr);
    QAbstractItemModel* model = form->DBGrid1->model();
    // A closed table still shows one blank cell under an untitled column rather than an empty
    // grid.
    EXPECT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->columnCount(), 1);
    EXPECT_TRUE(model->headerData(0, Qt::Horizontal).toString().isEmpty());

    // The blank cell is a data cell: the preview finds no fields on a closed table.
    CatalogueGrid* grid = form->DBGrid1;
    // visualRect answers in viewport coordinates, so the click goes to the viewport; sent to the
    // grid itself it would be off by the headers and the frame.
    const QPoint cell = grid->visualRect(model->index(0, 0)).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell);
    // The click adds one box, so MissingFile goes from 2 to 3 and stays there through the delete
    // key and the clear button.
    ASSERT_EQ(dialogs::Shown().size(), GetParam().boxes + 1);
    EXPECT_EQ(dialogs::Shown().back().text, QStringLiteral("ADOTable1: Field 'foto' not found."));

    // Nothing to delete on a closed table: no question.
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(dialogs::Shown().size(), GetParam().boxes + 1);

    // Tab stays inside the grid even with its one blank cell.
    QApplication::setActiveWindow(form.get());
    // focusWidget() reports a widget just for an active window, hence the activation above;
    // without it the comparison would see null.
    for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        QTest::keyClick(grid, key);
        EXPECT_EQ(QApplication::focusWidget(), grid) << key;
    }

    // Once the catalogue is there, the clear button opens the table and the grid shows it.
    TempCatalogue fresh;
    // The file that lacked the table gets it in place. Where there was no file, the current
    // directory moves to a folder that has a catalogue, and the window, already open, finds it
    // there.
    if (catalogue) {
        catalogue->Exec(QStringLiteral("CREATE TABLE katalog (id INTEGER PRIMARY KEY, CODE TEXT, "
                                       "foto BLOB, ext TEXT, name_tovara TEXT, cost REAL);"));
    } else {
        QDir::setCurrent(fresh.Dir());
    }
    form->Button2->click();
    EXPECT_EQ(dialogs::Shown().size(), GetParam().boxes + 1);
    // The model pointer taken before is still good: the grid keeps its model and the columns
    // change within it, from 1 to 6.
    EXPECT_EQ(model->columnCount(), 6);
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("CODE"));
}

INSTANTIATE_TEST_SUITE_P(Failures, Startup,
                         testing::Values(StartupCase{"MissingFile", nullptr, 2},
                                         StartupCase{"MissingTable", "CREATE TABLE other (x);", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The site base and the prices' separator of the user's settings file, the file katalog-harvest
// reads: the window starts at the default page under that base and reads prices with that
// separator whatever the locale, also after the system announces a locale change.
TEST_F(Window, TakesTheSiteAndItsSeparatorFromTheSettingsFile) {
    QTemporaryDir config;
    ASSERT_TRUE(QDir().mkpath(config.filePath(QStringLiteral("harvester"))));
    const QString file = config.filePath(QStringLiteral("harvester/harvester.conf"));
    QFile conf(file);
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    // The base carries a port and a path, and the separator is a comma, so neither can be mistaken
    // for a part of the address that is added or for a plain default.
    conf.write("[site]\nbase=http://[::1]:8081/cat/\ndecimal=,\n");
    conf.close();
    const QString before = harvest::state::SiteBase;
    // SiteBase and Decimal belong to the whole process. The guard puts them back even when an
    // ASSERT leaves the test early, so later tests do not start from this site.
    const auto restored = qScopeGuard([&] {
        harvest::state::SiteBase = before;
        harvest::state::Decimal.reset();
    });
    // Linux's and Windows' folder of the user's settings alike.
    const bool hadAppData = qEnvironmentVariableIsSet("APPDATA");
    // The old value is kept along with whether it was set, because qgetenv alone does not make
    // clear whether to restore or to unset the variable.
    const QByteArray appData = qgetenv("APPDATA");
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("APPDATA", config.path().toLocal8Bit());
    const auto unset = qScopeGuard([&] {
        qunsetenv("XDG_CONFIG_HOME");
        if (hadAppData) {
            qputenv("APPDATA", appData);
        } else {
            qunsetenv("APPDATA");
        }
    });
    // Proves that the variables took effect before anything is read; otherwise the settings of the
    // user running the tests would be applied.
    ASSERT_EQ(harvest::SiteSettingsFile(), file);
    // Has to come before MakeForm, because the window takes its start address from the site base
    // while it is being made.
    harvest::ApplySiteSettings(harvest::ReadSiteSettings());

    MakeForm(catalogue.Dir());
    EXPECT_EQ(form->Edit5->text(),
              QStringLiteral("http://[::1]:8081/cat/index.php?cPath=418209_463431"));
    EXPECT_EQ(form->DecimalSeparator, QChar(u','));
    // The event is sent directly to the form, so its handler has run by the time the separator is
    // compared again.
    QEvent change(QEvent::LocaleChange);
    QApplication::sendEvent(form.get(), &change);
    EXPECT_EQ(form->DecimalSeparator, QChar(u','));
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(Window, ClosingReleasesTheMatcherAndEndsWithZero) {
    // RunMainWindow gets its window from the factory, so MakeForm is not used and the folder must
    // be set by hand; the fixture's own form stays null.
    QDir::setCurrent(catalogue.Dir());
    const int code = RunMainWindow([] {
        auto made = std::make_unique<TForm1>();
        // Queued, so the close runs once the event loop turns. Called directly, it would come
        // before the window is handed over and the loop has started.
        QMetaObject::invokeMethod(made.get(), &QWidget::close, Qt::QueuedConnection);
        return made;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(harvest::state::Matcher, nullptr);
}

TEST_F(Window, FailingToMakeTheWindowShowsTheApplicationErrorAndEndsWithOne) {
    // The factory throws before a window exists, so the failure has to be reported by
    // RunMainWindow itself, as one box and the exit code 1.
    const int code = RunMainWindow(
        []() -> std::unique_ptr<TForm1> { throw std::runtime_error("Out of patience"); });
    EXPECT_EQ(code, 1);
    ASSERT_EQ(dialogs::Shown().size(), 1u);
    const dialogs::ShownBox& box = dialogs::Shown()[0];
    EXPECT_EQ(box.title, QStringLiteral("Application Error"));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    // The address differs from run to run, so the pattern asks for eight upper-case hex digits.
    // The module may end in .exe, and the message gains its final stop and a line end.
    const QRegularExpression text(
        QStringLiteral("^Exception std::runtime_error in module window_tests(\\.exe)? at "
                       "[0-9A-F]{8}\\.\nOut of patience\\.\n$"));
    EXPECT_TRUE(text.match(box.text).hasMatch()) << box.text.toStdString();
}

} // namespace
} // namespace window
