#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace window::test {

// A picture of the given size in one colour, encoded by Qt's JPEG writer.
QByteArray JpegBytes(QSize size, QColor colour = Qt::red);

// A GIF of the given frames (all the logical screen's size), through giflib's encoder.
// Frame colours index a four-entry palette: red, green, blue, white.
QByteArray GifBytes(QSize size, const std::vector<int>& frameColours = {0},
                    bool withTrailer = true);

inline const QRgb kGifPalette[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                                   qRgb(255, 255, 255)};

} // namespace window::test
