#pragma once

#include "window/picture.h"

#include <QSize>
#include <QWidget>

namespace window {

// The drawn size of a picture in a client area: never enlarged; scaled down keeping its aspect,
// each side cut toward zero.
QSize ProportionalSize(QSize picture, QSize client);

// The picture control: draws its own copy of the last picture from its top-left corner at the
// proportional size; the rest shows the window's background.
class PictureView : public QWidget {
    Q_OBJECT
public:
    explicit PictureView(QWidget* parent = nullptr);

    void SetPicture(Picture picture);
    const QImage& Image() const { return picture_.image; }
    QRect DrawnRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Picture picture_;
};

} // namespace window
