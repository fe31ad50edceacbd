/*
 * Writes kept texts to the widgets only when Show is called, and skips those that have not
 * changed. The rest of the page goes a separate way, since a repaint may show just its start and a
 * later whole one must fill in what was cut.
 */
#include "echo_boxes.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace window {
namespace {

// More than Memo1 shows at any font the window takes: 26 lines of up to about 180 characters.
constexpr qsizetype kVisibleRest = 8 * 1024;

void SetText(QLineEdit* edit, const QString& text) {
    edit->setText(text);
}

void SetText(QPlainTextEdit* memo, const QString& text) {
    memo->setPlainText(text);
}

} // namespace

EchoBoxes::EchoBoxes(const Boxes& boxes, Hook rowStarted, Hook alert)
    : boxes_(boxes), rowStarted_(std::move(rowStarted)), alert_(std::move(alert)) {}

void EchoBoxes::ShowPageRest(const QString& page, qsizetype from) {
    page_ = page;
    pageFrom_ = from;
    pageChanged_ = true;
    // Called last, so that a handler which calls Show already finds the new page.
    rowStarted_();
}

void EchoBoxes::Show(Extent extent) {
    const auto show = [](auto* box, Kept& kept) {
        if (kept.changed)
            SetText(box, kept.text);
        kept.changed = false;
    };
    show(boxes_.edit1, edit1_);
    showPageRest(extent);
    show(boxes_.edit2, edit2_);
    show(boxes_.edit3, edit3_);
    show(boxes_.memo2, memo2_);
    show(boxes_.edit4, edit4_);
}

void EchoBoxes::showPageRest(Extent extent) {
    if (!pageChanged_ && !(pageCut_ && extent == Extent::Whole))
        return;
    const QStringView rest = QStringView(page_).sliced(pageFrom_);
    qsizetype shown = rest.size();
    if (extent == Extent::Visible && shown > kVisibleRest) {
        shown = kVisibleRest;
        // A cut inside a surrogate pair would leave half a character, so the cut moves back from
        // 8192 to 8191 units.
        if (rest[shown - 1].isHighSurrogate())
            --shown;
    }
    boxes_.memo1->setPlainText(rest.first(shown).toString());
    pageCut_ = shown < rest.size();
    pageChanged_ = false;
}

} // namespace window
