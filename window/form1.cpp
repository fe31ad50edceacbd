#include "window/form1.h"

#include "harvest/harvest_run.h"
#include "harvest/listing_state.h"
#include "harvest/site_base.h"
#include "store/clear.h"
#include "store/errors.h"
#include "store/katalog_columns.h"
#include "window/catalogue_grid.h"
#include "window/error_box.h"
#include "window/gif_decoder.h"
#include "window/jpeg_decoder.h"
#include "window/picture_view.h"
#include "window/table_model.h"
#include "window/window_font.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <array>
#include <limits>

namespace window {
namespace {

const QString kCaption = QStringLiteral("Form1");
const QString kListingPath = QStringLiteral("index.php?cPath=418209_463431");
const QString kButton1Caption = QStringLiteral("Грабим");
const QString kButton2Caption = QStringLiteral("Очистить базу");

constexpr QSize kDesignClientSize{771, 603};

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
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return text;
}

} // namespace

int FormScale::Scale(int designValue) const {
    return MulDiv(designValue, textHeight, kDesignTextHeight);
}

QString DefaultListingAddress() {
    return harvest::SiteBase() + kListingPath;
}

TForm1::TForm1(QWidget* parent)
    : QWidget(parent), ADOTable1(ADOConnection1), ADOQuery1(ADOConnection1) {
    makeControls();
    placeControls();
    bindEvents();
    loaded();
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::makeControls() {
    setWindowTitle(kCaption);
    const QScreen* screen = this->screen();
    const int dpi = screen != nullptr ? qRound(screen->logicalDotsPerInchY()) : kDesignDpi;
    // The buttons' design sizes, as placeControls sets them: a stand-in font must fit them.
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

    for (QLineEdit* edit : {Edit1, Edit2, Edit3, Edit5, Edit4})
        edit->setCursorPosition(0);
    Button1->setAutoDefault(false);
    Button2->setAutoDefault(false);

    DataSource1 = std::make_unique<TableModel>(ADOTable1);
    DBGrid1->setDataSource(DataSource1.get());
    ADOTable1.SetErrorReporter([](const std::exception& error) { ShowError(error); });

    // Tab order: the grid first, the picture never.
    const std::array<QWidget*, 10> tabOrder{DBGrid1, Button1, Edit1, Edit2, Edit3,
                                            Memo1,   Button2, Edit5, Edit4, Memo2};
    for (size_t i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    Image1->setFocusPolicy(Qt::NoFocus);
    DBGrid1->setFocus();
}

void TForm1::placeControls() {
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

void TForm1::bindEvents() {
    connect(Button1, &QPushButton::clicked, this,
            [this] { ReportErrors([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this,
            [this] { ReportErrors([this] { Button2Click(); }); });
    connect(DBGrid1, &CatalogueGrid::cellClicked, this,
            [this] { ReportErrors([this] { DBGrid1CellClick(); }); });
}

// The connection opens first, then the table; each failure is shown and loading goes on.
void TForm1::loaded() {
    ReportErrors([this] { ADOConnection1.Open(); });
    ReportErrors([this] { ADOTable1.SetActive(true); });
}

void TForm1::FormCreate() {
    harvest::state::Matcher = std::make_unique<harvest::Matcher>();
}

void TForm1::FormClose() {
    harvest::state::Matcher.reset();
}

void TForm1::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

namespace {

// The window's boxes as the harvest run's echoes.
class FormEchoes final : public harvest::HarvestEchoes {
public:
    explicit FormEchoes(TForm1& form) : form_(form) {}

    void ShowRowTag(const QString& tag) override { form_.Edit1->setText(tag); }
    void ShowPageRest(const QString& text) override { form_.Memo1->setPlainText(text); }
    void ShowCode(const QString& code) override { form_.Edit2->setText(code); }
    void ShowPictureAddress(const QString& address) override { form_.Edit3->setText(address); }
    void ShowName(const QString& name) override { form_.Memo2->setPlainText(name); }
    void ShowPrice(const QString& price) override { form_.Edit4->setText(price); }
    void Alert() override {
        if (form_.Alert)
            form_.Alert();
        else
            QApplication::beep();
    }

private:
    TForm1& form_;
};

} // namespace

void TForm1::Button1Click() {
    FormEchoes echoes(*this);
    harvest::RunHarvest(Edit5->text(), IdHTTP1, ADOTable1, echoes, DecimalSeparator);
}

void TForm1::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange)
        DecimalSeparator = harvest::DecimalSeparator();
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
    if (ext == u"jpg" || ext == u"jpeg")
        Image1->setPicture(LoadJpeg(PictureBuffer));
    else if (ext == u"gif")
        Image1->setPicture(LoadGif(PictureBuffer));
}

} // namespace window
