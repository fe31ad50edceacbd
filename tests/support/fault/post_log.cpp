/*
 * Encodes a record as one line of text, each value marked with its kind, so that records can be
 * compared as plain bytes.
 */
#include "post_log.h"

#include <QCryptographicHash>

namespace fault {

QByteArray EncodeValue(const QVariant& value) {
    if (value.isNull()) {
        return "-";
    }
    switch (value.typeId()) {
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // Size and hash stand in for the content, which keeps lines short for large pictures.
        return "b:" + QByteArray::number(bytes.size()) + ':' +
               QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    }
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::Int:
        // Seventeen digits tell any two different doubles apart; integer 3 and double 3.0 both
        // give "n:3".
        return "n:" + QByteArray::number(value.toDouble(), 'g', 17);
    default:
        // Hex keeps spaces and line ends out of the line.
        return "t:" + value.toString().toUtf8().toHex();
    }
}

QByteArray EncodeRecord(const std::vector<QVariant>& values) {
    QByteArray line;
    for (const QVariant& value : values) {
        if (!line.isEmpty()) {
            line += ' ';
        }
        line += EncodeValue(value);
    }
    return line;
}

} // namespace fault
