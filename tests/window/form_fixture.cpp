/*
 * Gives the window tests bytes as hex text, and the answer whether the design font is known or its
 * file exists.
 */
#include "form_fixture.h"

#include "window/detail/window_font.h"

#include <QFile>
#include <QFontDatabase>

namespace window::test {

QString HexOf(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex());
}

bool DesignFontInstalled() {
    const FontSource source = DefaultFontSource();
    return QFontDatabase::families().contains(source.family, Qt::CaseInsensitive) ||
           QFile::exists(source.file);
}

} // namespace window::test
