/*
 * Turns a file of addresses into a list: ReadAddressList handles the file and its failures,
 * ParseAddressList the text. Only the former refuses an empty result.
 */
#include "katalog-harvest/address_list.h"

#include "katalog-harvest/exit_status.h"

#include <QFile>

namespace katalog_harvest {

QStringList ParseAddressList(const QByteArray& text) {
    QStringList addresses;
    // Splitting before decoding is sound: in UTF-8 the newline byte never occurs inside a longer
    // character.
    for (const QByteArray& line : text.split('\n')) {
        // Trimming also takes the CR of a CRLF line end, so such a blank line is skipped too.
        const QString address = QString::fromUtf8(line).trimmed();
        if (!address.isEmpty() && !address.startsWith(u'#')) {
            addresses.append(address);
        }
    }
    return addresses;
}

QStringList ReadAddressList(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw HarvestError(ExitStatus::Usage, "cannot read the address list " + path.toStdString() +
                                                  ": " + file.errorString().toStdString());
    }
    const QByteArray text = file.readAll();
    // readAll reports no failure itself; without this check a partly read list would pass as
    // complete.
    if (file.error() != QFileDevice::NoError) {
        throw HarvestError(ExitStatus::Usage, "cannot read the address list " + path.toStdString() +
                                                  ": " + file.errorString().toStdString());
    }
    QStringList addresses = ParseAddressList(text);
    if (addresses.isEmpty()) {
        throw HarvestError(ExitStatus::Usage,
                           "the address list " + path.toStdString() + " names no address");
    }
    return addresses;
}

} // namespace katalog_harvest
