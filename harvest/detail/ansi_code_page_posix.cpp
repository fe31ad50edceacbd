/*
 * Decodes bytes through Qt's converter for the code page named at build time, windows-1251 by
 * default.
 */
#include "harvest/detail/ansi_code_page.h"

#include <QStringDecoder>
#include <stdexcept>
#include <string>

#ifndef HARVEST_ANSI_CODEPAGE
#define HARVEST_ANSI_CODEPAGE "windows-1251"
#endif

namespace harvest {

QString DecodeAnsi(const QByteArray& bytes) {
    QStringDecoder decoder(HARVEST_ANSI_CODEPAGE, QStringConverter::Flag::Default);
    // Qt resolves the name at run time, so an unknown one compiles and throws here, even for empty
    // input.
    if (!decoder.isValid()) {
        throw std::runtime_error(std::string("Unknown code page ") + HARVEST_ANSI_CODEPAGE);
    }
    return decoder(bytes);
}

} // namespace harvest
