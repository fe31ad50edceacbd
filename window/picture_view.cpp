#include "window/picture_view.h"

#include "harvest/error_text.h"
#include "window/dialogs.h"

#include <QPainter>
#include <cmath>

namespace window {

QSize ProportionalSize(QSize picture, QSize client) {
    const int w = picture.width(), h = picture.height();
    const int cw = client.width(), ch = client.height();
    if (w <= cw && h <= ch) {
        return picture;
    }
    const double aspect = static_cast<double>(w) / h;
    int width = 0, height = 0;
    if (w > h) {
        width = cw;
        height = static_cast<int>(std::trunc(cw / aspect));
        // The longer side is fitted first and the other corrects it: 400x300 in 200x100 gives
        // 200x150, too tall, so the height becomes 100 and the width 133.
        if (height > ch) {
            height = ch;
            width = static_cast<int>(std::trunc(ch * aspect));
        }
    } else {
        height = ch;
        width = static_cast<int>(std::trunc(ch * aspect));
        if (width > cw) {
            width = cw;
            height = static_cast<int>(std::trunc(cw / aspect));
        }
    }
    return {width, height};
}

PictureView::PictureView(QWidget* parent) : QWidget(parent) {}

void PictureView::SetPicture(Picture picture) {
    picture_ = std::move(picture);
    update();
}

QRect PictureView::DrawnRect() const {
    if (picture_.image.isNull()) {
        return {};
    }
    return {QPoint(0, 0), ProportionalSize(picture_.image.size(), size())};
}

void PictureView::paintEvent(QPaintEvent*) {
    if (!picture_.image.isNull()) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(DrawnRect(), picture_.image);
    }
    if (!picture_.faultOnFirstDraw.isEmpty()) {
        // Reported once, and after the paint: a modal box must not run inside a paint event.
        QString fault = harvest::WithFullStop(std::exchange(picture_.faultOnFirstDraw, QString()));
        QMetaObject::invokeMethod(
            this, [fault] { ShowErrorText(fault); }, Qt::QueuedConnection);
    }
}

} // namespace window
