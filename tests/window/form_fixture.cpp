#include "form_fixture.h"

namespace window::test {

QString HexOf(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex());
}

} // namespace window::test
