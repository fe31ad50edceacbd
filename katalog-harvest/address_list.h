#pragma once

#include <QString>
#include <QStringList>

namespace katalog_harvest {

// The listing addresses a file names, one a line, in order: each line without the blanks around
// it; blank lines and lines whose first other character is "#" are skipped. The file is UTF-8.
// Throws cli::Error (Usage) when it cannot be read, names no address, or has a line that is
// not an http:// address ("FILE:LINE: ..." names it).
QStringList ReadAddressList(const QString& path);

// The addresses in a list's text, as above; `path` names the list in a refusal.
QStringList ParseAddressList(const QByteArray& text, const QString& path = QStringLiteral("list"));

} // namespace katalog_harvest
