#include "harvest/error_text.h"

namespace harvest {
namespace {

QString InnermostMessage(const std::exception& error) {
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception& inner) {
        QString message = InnermostMessage(inner);
        if (!message.isEmpty()) {
            return message;
        }
    } catch (...) {
    }
    return QString::fromUtf8(error.what());
}

} // namespace

QString WithFullStop(const QString& text) {
    if (!text.isEmpty() && text.back().unicode() > u'.') {
        return text + u'.';
    }
    return text;
}

QString ErrorText(const std::exception& error) {
    return WithFullStop(InnermostMessage(error));
}

} // namespace harvest
