/*
 * Encodes text as windows-1251, and misreads text by decoding its UTF-8 bytes as windows-1251,
 * which garbles non-ASCII letters.
 */
#include "listing_page.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace listing_page {
namespace {
const char kAnsiCodePage[] = "windows-1251";
} // namespace

QByteArray Ansi(const QString& text) {
    return QStringEncoder(kAnsiCodePage)(text);
}

QString Misread(const QString& text) {
    return QStringDecoder(kAnsiCodePage)(text.toUtf8());
}

} // namespace listing_page
