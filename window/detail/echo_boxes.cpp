/*
 * Holds back texts meant for a window's edit boxes and memos until Show puts them in. A long page
 * can first be shown only as far as memo1 has room, and a later Show with Extent::Whole fills in
 * the rest.
 */
#include "window/detail/echo_boxes.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <algorithm>

namespace window {
namespace {

// The start of `text` that fills `memo`: as many lines as it has room for, plus one, each wrapped
// line counted at the most characters of the narrowest glyph that fit the width.
qsizetype VisiblePart(const QPlainTextEdit& memo, QStringView text) {
    const QFontMetrics metrics(memo.font());
    const QSize room = memo.viewport()->size();
    // A room 100 pixels high with 15-pixel lines gives 6 + 2 = 8 lines.
    const qsizetype lines = room.height() / std::max(1, metrics.lineSpacing()) + 2;
    const qsizetype perLine = room.width() / std::max(1, metrics.horizontalAdvance(u'i')) + 1;
    qsizetype budget = lines * perLine;
    qsizetype end = 0;
    // A short line still uses up a whole line's share: with perLine at 51, ten characters cost 51.
    for (qsizetype line = 0; line < lines && end < text.size() && budget > 0; ++line) {
        qsizetype next = text.indexOf(u'\n', end);
        next = next < 0 ? text.size() : next + 1;
        const qsizetype taken = std::min(next - end, budget);
        // Each wrapped line holds at least one character.
        budget -= std::max(taken, perLine);
        end += taken;
    }
    // A cut must not separate the two halves of a surrogate pair.
    if (end < text.size() && end > 0 && text[end - 1].isHighSurrogate()) {
        --end;
    }
    return end;
}

void SetText(QLineEdit* edit, const QString& text) {
    edit->setText(text);
}

void SetText(QPlainTextEdit* memo, const QString& text) {
    memo->setPlainText(text);
}

} // namespace

EchoBoxes::EchoBoxes(const Boxes& boxes, Hook rowStarted, Hook alert)
    : boxes_(boxes), rowStarted_(std::move(rowStarted)), alert_(std::move(alert)) {}

// Only stores the page and reports the row; from must lie within the page, as ShowKeptPageRest
// slices there.
void EchoBoxes::ShowPageRest(const QString& page, qsizetype from) {
    page_ = page;
    pageFrom_ = from;
    pageChanged_ = true;
    rowStarted_();
}

void EchoBoxes::Show(Extent extent) {
    const auto show = [](auto* box, Kept& kept) {
        // Unchanged boxes are left alone, since setting a text again would reset the cursor.
        if (kept.changed) {
            SetText(box, kept.text);
        }
        kept.changed = false;
    };
    show(boxes_.edit1, edit1_);
    ShowKeptPageRest(extent);
    show(boxes_.edit2, edit2_);
    show(boxes_.edit3, edit3_);
    show(boxes_.memo2, memo2_);
    show(boxes_.edit4, edit4_);
}

void EchoBoxes::ShowKeptPageRest(Extent extent) {
    // An unchanged page is set again only if it was cut and is now wanted whole.
    if (!pageChanged_ && !(pageCut_ && extent == Extent::Whole)) {
        return;
    }
    const QStringView rest = QStringView(page_).sliced(pageFrom_);
    const qsizetype shown =
        extent == Extent::Visible ? VisiblePart(*boxes_.memo1, rest) : rest.size();
    boxes_.memo1->setPlainText(rest.first(shown).toString());
    pageCut_ = shown < rest.size();
    pageChanged_ = false;
}

} // namespace window
