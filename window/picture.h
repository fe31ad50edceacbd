#pragma once

#include <QImage>
#include <QString>

namespace window {

// A decoded picture as the picture control holds it. A JPEG decodes its pixels on first draw,
// so a fault found there travels with the picture and is reported when it is first drawn.
struct Picture {
    QImage image;
    QString faultOnFirstDraw;
};

// Bounds the memory a picture header can make us allocate.
inline constexpr qint64 kMaxPicturePixels = qint64{1} << 25;

} // namespace window
