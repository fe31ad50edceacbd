#pragma once

// One line per stored catalogue record, as the harvest driver writes it and the fault tests read
// it back: CODE, foto, ext, name_tovara, cost, each "-" for null, "t:<hex UTF-8>" for text,
// "b:<size>:<SHA-256 hex>" for bytes, "n:<%.17g>" for a number.

#include <QByteArray>
#include <QVariant>
#include <vector>

namespace fault {

QByteArray EncodeValue(const QVariant& value);
QByteArray EncodeRecord(const std::vector<QVariant>& values);

} // namespace fault
