#include "window/form1.h"

#include "harvest/harvest_run.h"
#include "harvest/listing_state.h"
#include "harvest/run_stop.h"
#include "harvest/site_base.h"
#include "store/clear.h"
#include "store/errors.h"
#include "store/katalog_columns.h"
#include "store/run_log.h"
#include "window/catalogue_grid.h"
#include "window/detail/echo_boxes.h"
#include "window/detail/gif_decoder.h"
#include "window/detail/input_hold.h"
#include "window/detail/jpeg_decoder.h"
#include "window/detail/system_bell.h"
#include "window/detail/window_font.h"
#include "window/dialogs.h"
#include "window/picture_view.h"
#include "window/table_model.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <limits>
#include <thread>

namespace window {
namespace {

const QString kCaption = QStringLiteral("Form1");
// The caption once a close was asked for during a run, until the window closes.
const QString kClosingCaption = QStringLiteral("Form1 (closing\u2026)");
const QString kButton1Caption = QStringLiteral("Грабим");
const QString kButton2Caption = QStringLiteral("Очистить базу");

constexpr QSize kDesignClientSize{771, 603};
// How often a run lets the window repaint, at most; and the most of a run's time the repaints
// may take (a slow display is repainted less often).
constexpr qint64 kProgressIntervalMs = 50;
constexpr qint64 kProgressShare = 20;

QLineEdit* MakeEdit(QWidget* parent, const QString& text) {
    auto* edit = new QLineEdit(text, parent);
    // The boxes take texts of any length: a picture address or a typed listing address is never
    // cut at the toolkit's default limit.
    edit->setMaxLength(std::numeric_limits<int>::max());
    return edit;
}

QPlainTextEdit* MakeMemo(QWidget* parent, const QString& text) {
    auto* memo = new QPlainTextEdit(text, parent);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setTabChangesFocus(true);
    return memo;
}

QString LowerAsciiLetters(QString text) {
    for (QChar& c : text) {
        if (c >= u'A' && c <= u'Z') {
            c = QChar(c.unicode() + (u'a' - u'A'));
        }
    }
    return text;
}

bool Interrupted(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const store::StoreError& error) {
        return error.Interrupted();
    } catch (...) {
        return false;
    }
}

// Ends a command whose picture's decoding was cancelled, leaving the picture shown as it was.
class DecodingCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "picture decoding cancelled"; }
};

bool Cancelled(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const DecodingCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool IsCtrlDelete(const QKeyEvent& key) {
    // The Delete key of the keypad counts as well.
    return key.key() == Qt::Key_Delete &&
           (key.modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

} // namespace

int FormScale::Scale(int designValue) const {
    return MulDiv(designValue, textHeight, kDesignTextHeight);
}

QString DefaultListingAddress() {
    return harvest::DefaultListingAddress();
}

TForm1::TForm1(QWidget* parent)
    : QWidget(parent), ADOTable1(ADOConnection1), ADOQuery1(ADOConnection1) {
    // A statement of a command that runs long (a trigger of the file, say) lets the window's
    // events through, so that a close is heard and interrupts it.
    ADOConnection1.SetStop(&closing_);
    ADOConnection1.SetProgressHook([this] { StatementProgress(); });
    sinceStatementEvents_.start();
    MakeControls();
    PlaceControls();
    BindEvents();
    Loaded();
    FormCreate();
}

TForm1::~TForm1() {
    ADOConnection1.SetProgressHook({});
    ADOConnection1.SetStop(nullptr);
}

void TForm1::MakeControls() {
    setWindowTitle(kCaption);
    const QScreen* screen = this->screen();
    const int dpi = screen != nullptr ? qRound(screen->logicalDotsPerInchY()) : kDesignDpi;
    // The buttons' design sizes, as PlaceControls sets them: a stand-in font must fit them.
    const Caption captions[] = {{kButton1Caption, {75, 25}}, {kButton2Caption, {83, 25}}};
    const WindowFont chosen = ChooseWindowFont(dpi, captions, *style());
    setFont(chosen.font);
    scale_.textHeight = chosen.textHeight;

    Image1 = new PictureView(this);
    DBGrid1 = new CatalogueGrid(this);
    Button1 = new QPushButton(kButton1Caption, this);
    Edit1 = MakeEdit(this, QStringLiteral("Edit1"));
    Edit2 = MakeEdit(this, QStringLiteral("Edit2"));
    Edit3 = MakeEdit(this, QStringLiteral("Edit3"));
    Memo1 = MakeMemo(this, QStringLiteral("Memo1"));
    Button2 = new QPushButton(kButton2Caption, this);
    Edit5 = MakeEdit(this, DefaultListingAddress());
    Edit4 = MakeEdit(this, QStringLiteral("Edit4"));
    Memo2 = MakeMemo(this, QStringLiteral("Memo2"));

    for (QLineEdit* edit : {Edit1, Edit2, Edit3, Edit5, Edit4}) {
        edit->setCursorPosition(0);
    }
    Button1->setAutoDefault(false);
    Button2->setAutoDefault(false);

    DataSource1 = std::make_unique<TableModel>(ADOTable1);
    DBGrid1->SetDataSource(DataSource1.get());
    ADOTable1.SetErrorReporter([](const std::exception& error) { ShowError(error); });

    // Tab order: the grid first, the picture never.
    const std::array<QWidget*, 10> tabOrder{DBGrid1, Button1, Edit1, Edit2, Edit3,
                                            Memo1,   Button2, Edit5, Edit4, Memo2};
    for (size_t i = 1; i < tabOrder.size(); ++i) {
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    }
    Image1->setFocusPolicy(Qt::NoFocus);
    DBGrid1->setFocus();
}

void TForm1::PlaceControls() {
    struct Place {
        QWidget* control;
        int left, top, width, height;
    };
    const Place places[] = {
        {Image1, 561, 296, 113, 113}, {DBGrid1, 8, 158, 666, 91},  {Button1, 24, 16, 75, 25},
        {Edit1, 24, 47, 369, 21},     {Edit2, 24, 74, 369, 21},    {Edit3, 24, 104, 369, 21},
        {Memo1, 8, 255, 547, 340},    {Button2, 680, 296, 83, 25}, {Edit5, 136, 8, 538, 21},
        {Edit4, 24, 131, 369, 21},    {Memo2, 399, 47, 275, 105},
    };
    for (const Place& place : places) {
        place.control->setGeometry(scale_.Scale(place.left), scale_.Scale(place.top),
                                   scale_.Scale(place.width), scale_.Scale(place.height));
    }
    resize(scale_.Scale(kDesignClientSize.width()), scale_.Scale(kDesignClientSize.height()));
}

void TForm1::BindEvents() {
    connect(Button1, &QPushButton::clicked, this,
            [this] { RunCommand([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this,
            [this] { RunCommand([this] { Button2Click(); }); });
    connect(DBGrid1, &CatalogueGrid::CellClicked, this,
            [this] { RunCommand([this] { DBGrid1CellClick(); }); });
}

// One command at a time, each to its end and through its error box before the next input is
// handled: input and commands that come while one runs wait for it, in the order they came. A
// close asked for meanwhile drops them and closes the window once the command has ended.
void TForm1::RunCommand(const std::function<void()>& command) {
    if (hold_ != nullptr) {
        hold_->Defer([this, command] { RunCommand(command); });
        return;
    }
    InputHold hold(*this, [this](QObject* receiver, const QEvent& event) {
        return DropsHeldInput(receiver, event);
    });
    hold_ = &hold;
    const auto released = qScopeGuard([this] { hold_ = nullptr; });
    std::exception_ptr failure;
    try {
        command();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && ((closeAsked_ && Interrupted(failure)) || Cancelled(failure))) {
        // The close cut the command's statement, or a close or a newer click its picture's
        // decoding: no box for what the user asked to end.
        failure = nullptr;
    }
    if (failure) {
        hold.LetInputThrough();
        ReportErrors([&failure] { std::rethrow_exception(failure); });
    }
    if (closeAsked_) {
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

// Input held during a command that would pick or delete a record is dropped when its turn comes:
// the rows have moved under it meanwhile. That is a press in the grid or on the clear button
// (with its moves and its release), a key that goes to either, and Ctrl+Delete wherever it goes.
// The clear button belongs here: after a harvest its press would delete records stored after it,
// which the user never saw.
bool TForm1::DropsHeldInput(QObject* receiver, const QEvent& event) {
    const auto inGrid = [this](const QWidget* widget) {
        return widget != nullptr &&
               (widget == DBGrid1 || DBGrid1->isAncestorOf(widget) || widget == Button2);
    };
    QWidget* const widget = receiver->isWidgetType() ? static_cast<QWidget*>(receiver) : nullptr;
    switch (event.type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (IsCtrlDelete(static_cast<const QKeyEvent&>(event))) {
            return true;
        }
        [[fallthrough]];
    case QEvent::InputMethod:
        return inGrid(widget != nullptr ? widget : focusWidget());
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto& mouse = static_cast<const QMouseEvent&>(event);
        droppingClick_ = inGrid(widget != nullptr ? widget : childAt(mouse.position().toPoint()));
        if (droppingClick_ && supersedingClick_) {
            // It superseded a picture's decoding: it shows its own picture now.
            supersedingClick_ = false;
            droppingClick_ = false;
        }
        return droppingClick_;
    }
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
        const bool dropped = droppingClick_;
        if (static_cast<const QMouseEvent&>(event).buttons() == Qt::NoButton) {
            droppingClick_ = false;
        }
        return dropped;
    }
    default:
        return false;
    }
}

// The connection opens first, then the table; each failure is shown and loading goes on.
void TForm1::Loaded() {
    ReportErrors([this] { ADOConnection1.Open(); });
    ReportErrors([this] { ADOTable1.SetActive(true); });
    // Tables of the run log's names that another tool made are no reason for a box; the log
    // records nothing into them, and says so where a user who looks will find it.
    for (const QString& warning : store::RunLogWarnings(ADOTable1)) {
        std::fprintf(stderr, "harvester: warning: %s\n", warning.toUtf8().constData());
    }
}

void TForm1::FormCreate() {
    harvest::state::Matcher = std::make_unique<harvest::Matcher>();
}

void TForm1::FormClose() {
    harvest::state::Matcher.reset();
}

// A close asked for while a command runs is carried out when the command has ended: the Matcher
// and the components stay while anything uses them. A harvest is stopped at its next row boundary
// (a fetch still waiting is cut), and the caption says that the close was heard.
void TForm1::closeEvent(QCloseEvent* event) {
    if (hold_ != nullptr) {
        event->ignore();
        if (!closeAsked_) {
            closeAsked_ = true;
            hold_->DropAll();
            supersedingClick_ = false;
            if (runStop_ != nullptr) {
                runStop_->Request();
            }
            closing_.Request();
            if (decoding_ != nullptr) {
                *decoding_ = true;
            }
            setWindowTitle(kClosingCaption);
        }
        return;
    }
    FormClose();
    event->accept();
}

// During a run the window shows progress between rows and while a fetch waits on the site, at
// most every kProgressIntervalMs and for at most a kProgressShare-th of the time: the echo boxes
// show the row being handled, the grid its last stored row. Input waits meanwhile, under a busy
// cursor; a close stops the run (the wait hook cuts a fetch that still waits).
void TForm1::Button1Click() {
    EchoBoxes echoes(
        {Edit1, Memo1, Edit2, Edit3, Memo2, Edit4}, [this, &echoes] { ShowProgress(echoes); },
        [this] { SoundAlert(); });
    harvest::RunStop stop;
    runStop_ = &stop;
    DataSource1->HoldChanges(true);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    progressInterval_ = kProgressIntervalMs;
    sinceProgress_.start();
    IdHTTP1.SetWaitHook([this, &echoes, &stop] {
        ShowProgress(echoes);
        if (stop.Requested()) {
            throw harvest::RunStopped();
        }
    });
    const auto ended = qScopeGuard([this] {
        IdHTTP1.SetWaitHook({});
        QApplication::restoreOverrideCursor();
        runStop_ = nullptr;
    });
    std::exception_ptr failure;
    try {
        harvest::RunHarvest(Edit5->text(), IdHTTP1, ADOTable1, echoes, DecimalSeparator, &stop);
    } catch (...) {
        failure = std::current_exception();
    }
    FinishRun(echoes);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// From within a statement of the catalogue, at short intervals of its work: during a command,
// the window's events go through every kProgressIntervalMs (input waits under the hold, a close
// is heard). The events never reach the catalogue: the hold keeps commands back.
void TForm1::StatementProgress() {
    if (hold_ == nullptr || sinceStatementEvents_.elapsed() < kProgressIntervalMs) {
        return;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    sinceStatementEvents_.start();
}

void TForm1::ShowProgress(EchoBoxes& echoes) {
    if (sinceProgress_.elapsed() < progressInterval_) {
        return;
    }
    QElapsedTimer showing;
    showing.start();
    // The boxes take their texts while the records posted behind are still being stored; they
    // are waited for before the grid takes its rows and anything is painted, so that what the
    // window shows is what the file holds. A refusal is left for the run, which takes it in.
    echoes.Show(EchoBoxes::Extent::Visible);
    ADOTable1.WaitBehind();
    DataSource1->ShowChanges();
    RingBells();
    // All of the window system's events, the user's input and a close included: the hold takes
    // the input, and the close is heard.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    progressInterval_ = std::max(kProgressIntervalMs, showing.elapsed() * (kProgressShare - 1));
    sinceProgress_.start();
}

// The boxes take their last texts whole and the grid its rows. Input that came since the last
// repaint is taken then, so that it waits (or is dropped) as all input during the run does.
void TForm1::FinishRun(EchoBoxes& echoes) {
    echoes.Show(EchoBoxes::Extent::Whole);
    DataSource1->HoldChanges(false);
    RingBells();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The bell requests of the prices stored since the last repaint go out together, in one write to
// the display server; the toolkit's beep would write once for every price.
void TForm1::SoundAlert() {
    if (Alert) {
        Alert();
    } else {
        ++bellsDue_;
    }
}

void TForm1::RingBells() {
    if (bellsDue_ == 0) {
        return;
    }
    SystemBell bell;
    bell.Ring(bellsDue_);
    bell.Flush();
    bellsDue_ = 0;
}

void TForm1::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange) {
        DecimalSeparator = harvest::DecimalSeparator();
    }
    QWidget::changeEvent(event);
}

void TForm1::Button2Click() {
    store::ClearCatalogue(ADOQuery1, ADOTable1);
}

void TForm1::DBGrid1CellClick() {
    QByteArray PictureBuffer;
    ADOTable1.FieldByName(store::katalog::foto).SaveToStream(PictureBuffer);
    const QString ext = LowerAsciiLetters(
        store::VariantToText(ADOTable1.FieldByName(store::katalog::ext).AsVariant()));
    if (ext == u"jpg" || ext == u"jpeg") {
        Image1->SetPicture(DecodeOffThread([&PictureBuffer](const std::atomic<bool>& cancel) {
            return LoadJpeg(PictureBuffer, &cancel);
        }));
    } else if (ext == u"gif") {
        Image1->SetPicture(DecodeOffThread(
            [&PictureBuffer](const std::atomic<bool>&) { return LoadGif(PictureBuffer); }));
    }
}

// A picture decodes on a thread of its own while the window's events go through (the command's
// hold keeps input waiting), so no picture holds the window. A close cancels the decoding, and
// so does a newer click in the grid, which then shows its own picture; a cancelled decoding
// leaves the picture shown as it was. Its faults are raised here, as the decoders raise them.
Picture TForm1::DecodeOffThread(const std::function<Picture(const std::atomic<bool>&)>& decode) {
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    Picture picture;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            picture = decode(cancel);
        } catch (...) {
            failure = std::current_exception();
        }
        done.store(true, std::memory_order_release);
        // Wakes the window's loop below.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    });
    decoding_ = &cancel;
    // A press in the grid while it decodes supersedes it: held as all input is, and let through
    // at its turn.
    InputHold* const hold = hold_; // none when called outside a command
    if (hold != nullptr) {
        hold->SetObserver([this, &cancel](QObject* receiver, const QEvent& event) {
            QWidget* const widget =
                receiver->isWidgetType() ? static_cast<QWidget*>(receiver) : nullptr;
            if (event.type() == QEvent::MouseButtonPress && widget != nullptr &&
                (widget == DBGrid1 || DBGrid1->isAncestorOf(widget)) && !cancel) {
                cancel = true;
                supersedingClick_ = true;
            }
        });
    }
    const auto joined = qScopeGuard([&] {
        if (hold != nullptr) {
            hold->SetObserver({});
        }
        cancel = true;
        worker.join();
        decoding_ = nullptr;
    });
    while (!done.load(std::memory_order_acquire)) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (cancel.load()) {
        throw DecodingCancelled();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    return picture;
}

} // namespace window
