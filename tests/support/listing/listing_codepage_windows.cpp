#include "listing_page.h"

#include <windows.h>

namespace listing_page {
namespace {
// Windows' own tables for the code page the site writes, as the harvest decodes with them; Qt
// converts only the Unicode forms and Latin-1 there.
constexpr UINT kAnsiCodePage = 1251;
} // namespace

QByteArray Ansi(const QString& text) {
    const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
    const int size = int(text.size());
    const int length =
        WideCharToMultiByte(kAnsiCodePage, 0, wide, size, nullptr, 0, nullptr, nullptr);
    QByteArray bytes(length, Qt::Uninitialized);
    WideCharToMultiByte(kAnsiCodePage, 0, wide, size, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

QString Misread(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const int size = int(bytes.size());
    const int length = MultiByteToWideChar(kAnsiCodePage, 0, bytes.constData(), size, nullptr, 0);
    QString read(length, Qt::Uninitialized);
    MultiByteToWideChar(kAnsiCodePage, 0, bytes.constData(), size,
                        reinterpret_cast<wchar_t*>(read.data()), length);
    return read;
}

} // namespace listing_page
