#include "harvest/detail/ansi_code_page.h"

#include <QByteArrayView>
#include <charconv>
#include <stdexcept>
#include <string>
#include <windows.h>

// Empty: the system's ANSI code page.
#ifndef HARVEST_ANSI_CODEPAGE
#define HARVEST_ANSI_CODEPAGE ""
#endif

namespace harvest {
namespace {

// The code page a name stands for: "windows-1251", "cp1251", "ibm866", "1251"; 0 for a name
// that is none of those. Windows decodes by number, not by name.
UINT CodePageNumber(QByteArrayView name) {
    for (const char* prefix : {"windows-", "cp", "ibm"}) {
        if (name.startsWith(prefix)) {
            name = name.sliced(qsizetype(std::char_traits<char>::length(prefix)));
            break;
        }
    }
    UINT number = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    return error == std::errc() && end == name.data() + name.size() ? number : 0;
}

UINT CodePage() {
    const QByteArrayView name(HARVEST_ANSI_CODEPAGE);
    if (name.isEmpty()) {
        return GetACP();
    }
    const UINT number = CodePageNumber(name);
    if (number == 0 || !IsValidCodePage(number)) {
        throw std::runtime_error(std::string("Unknown code page ") + HARVEST_ANSI_CODEPAGE);
    }
    return number;
}

} // namespace

QString DecodeAnsi(const QByteArray& bytes) {
    const UINT page = CodePage();
    if (bytes.isEmpty()) {
        return {};
    }
    const int size = int(bytes.size());
    const int length = MultiByteToWideChar(page, 0, bytes.constData(), size, nullptr, 0);
    QString text(length, Qt::Uninitialized);
    MultiByteToWideChar(page, 0, bytes.constData(), size, reinterpret_cast<wchar_t*>(text.data()),
                        length);
    return text;
}

} // namespace harvest
