#pragma once

#include <QString>
#include <QStringList>

namespace katalog_harvest {

// The listing addresses a file names, one a line, in order: each line without the blanks around
// it; blank lines and lines whose first other character is "#" are skipped. The file is UTF-8.
// Throws HarvestError (Usage) when it cannot be read or names no address.
QStringList ReadAddressList(const QString& path);

// The addresses in a list's text, as above.
QStringList ParseAddressList(const QByteArray& text);

} // namespace katalog_harvest
