#pragma once

#include <QByteArray>
#include <QString>

namespace harvest {

// The text of a listing page's bytes. A leading byte-order mark (FF FE, FE FF, EF BB BF) picks
// UTF-16 LE, UTF-16 BE or UTF-8 and is dropped; without one the bytes are read in the configured
// ANSI code page. The text ends before its first NUL, and every line, the last one included, ends
// with CR LF (CR LF, a lone CR and a lone LF each end a line). An empty body gives empty text.
QString DecodePage(const QByteArray& bytes);

} // namespace harvest
