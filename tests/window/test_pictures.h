#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace window::test {

// A picture of the given size in one colour, encoded by Qt's JPEG writer.
QByteArray JpegBytes(QSize size, QColor colour = Qt::red);

// A progressive JPEG of the given size in one colour with `scans` scans in all: a real encoder's
// progression, its last scan sent again until the count is reached (as a hostile file does: each
// scan is a few bytes of end-of-band runs, and each costs the decoder a pass over every block).
QByteArray ProgressiveJpegBytes(QSize size, int scans, QColor colour = Qt::gray);

// A GIF of the given frames (all the logical screen's size), through giflib's encoder.
// Frame colours index a four-entry palette: red, green, blue, white.
QByteArray GifBytes(QSize size, const std::vector<int>& frameColours = {0},
                    bool withTrailer = true);

inline const QRgb kGifPalette[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                                   qRgb(255, 255, 255)};

} // namespace window::test
