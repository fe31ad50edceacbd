#pragma once

// The code page of listing pages that carry no byte-order mark: the build's ANSI_CODEPAGE on
// Linux; on Windows the system's own (GetACP) unless the build names one.

#include <QByteArray>
#include <QString>

namespace harvest {

// Throws std::runtime_error "Unknown code page NAME" for a code page the system cannot decode.
QString DecodeAnsi(const QByteArray& bytes);

} // namespace harvest
