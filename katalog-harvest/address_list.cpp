/*
 * Turns a text file of addresses into a list in two stages: ReadAddressList loads the bytes, and
 * ParseAddressList checks them line by line. A refusal is a cli::Error with the Usage status, and
 * the first bad line ends the parse, so a caller gets the whole list or none of it. A list without
 * addresses is an error only in ReadAddressList; the parser returns it as an empty list.
 */
#include "katalog-harvest/address_list.h"

#include "katalog-harvest/exit_status.h"

#include <QFile>

namespace katalog_harvest {

QStringList ParseAddressList(const QByteArray& text, const QString& path) {
    QStringList addresses;
    int number = 0;
    for (const QByteArray& line : text.split('\n')) {
        // Counted before the skip below, so that blank and comment lines keep the number in step
        // with an editor's.
        ++number;
        const QString address = QString::fromUtf8(line).trimmed();
        if (address.isEmpty() || address.startsWith(u'#')) {
            continue;
        }
        // A line that is no http:// address is a slip of the list's writer (a pasted word, a
        // https:// page the client cannot fetch): refused with its place, before anything runs.
        if (!address.startsWith(u"http://", Qt::CaseInsensitive) || address.size() <= 7) {
            throw cli::Error(ExitStatus::Usage,
                             QString(path + u':' + QString::number(number) + u": \"" + address +
                                     u"\" is not an http:// address")
                                 .toStdString());
        }
        addresses.append(address);
    }
    return addresses;
}

QStringList ReadAddressList(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw cli::Error(ExitStatus::Usage, "cannot read the address list " + path.toStdString() +
                                                ": " + file.errorString().toStdString());
    }
    const QByteArray text = file.readAll();
    // readAll returns what it got even when reading fails midway, so without this test a cut list
    // could pass for a complete one.
    if (file.error() != QFileDevice::NoError) {
        throw cli::Error(ExitStatus::Usage, "cannot read the address list " + path.toStdString() +
                                                ": " + file.errorString().toStdString());
    }
    QStringList addresses = ParseAddressList(text, path);
    if (addresses.isEmpty()) {
        throw cli::Error(ExitStatus::Usage,
                         "the address list " + path.toStdString() + " names no address");
    }
    return addresses;
}

} // namespace katalog_harvest
