// Arbitrary text through the price conversion, with "," and with "." as the decimal separator,
// against a reading of the grammar written here: accept/reject must agree, a refusal must carry
// the exact message, and an accepted value must be bit for bit what strtold gives for the same
// number in C form, rounded to a double (the sign of a zero counts).

#include "fuzz_check.h"
#include "harvest/price_conversion.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

bool IsDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// The number in C form ("1.5e0"), or nothing when the text does not follow the grammar: sign,
// digits, separator and digits (at least one character of these two), exponent letter, sign
// and digits (none meaning 0), end.
std::optional<std::string> Normalised(const QString& text, QChar separator) {
    std::string out;
    qsizetype at = 0;
    const auto more = [&] { return at < text.size(); };
    if (more() && (text[at] == u'+' || text[at] == u'-')) {
        out += char(text[at++].unicode());
    }
    std::string digits;
    bool sawSeparator = false;
    while (more() && IsDigit(text[at])) {
        digits += char(text[at++].unicode());
    }
    std::string fraction;
    if (more() && text[at] == separator) {
        sawSeparator = true;
        ++at;
        while (more() && IsDigit(text[at])) {
            fraction += char(text[at++].unicode());
        }
    }
    if (digits.empty() && !sawSeparator) {
        return std::nullopt;
    }
    out += (digits.empty() ? std::string("0") : digits) + '.' + fraction + '0';
    if (more() && (text[at] == u'e' || text[at] == u'E')) {
        ++at;
        std::string exponent = "e";
        if (more() && (text[at] == u'+' || text[at] == u'-')) {
            exponent += char(text[at++].unicode());
        }
        std::string exponentDigits;
        while (more() && IsDigit(text[at])) {
            exponentDigits += char(text[at++].unicode());
        }
        out += exponent + (exponentDigits.empty() ? std::string("0") : exponentDigits);
    }
    if (more()) {
        return std::nullopt;
    }
    return out;
}

std::uint64_t Bits(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

void CheckOne(const QString& text, QChar separator) {
    const std::string context =
        "text " + fuzz::Quoted(text) + " separator " + fuzz::Quoted(QString(separator));
    const auto number = Normalised(text, separator);
    std::optional<double> expected;
    if (number) {
        // The price is read with a 64-bit mantissa, then rounded to a double (twice rounded,
        // as the stored value is). Beyond the range of a double is refused; an underflow reads
        // as the rounding gives.
        const double value = static_cast<double>(std::strtold(number->c_str(), nullptr));
        if (!std::isinf(value)) {
            expected = value;
        }
    }

    try {
        const double value = harvest::ConvertPrice(text, separator);
        fuzz::Check(expected.has_value(), "accepted a text outside the grammar", context);
        fuzz::Check(Bits(value) == Bits(*expected), "value differs from strtold rounded to double",
                    context + " got " + std::to_string(value) + " expected " +
                        std::to_string(*expected) + " from " + *number);
    } catch (const harvest::PriceConversionError& error) {
        fuzz::Check(!expected.has_value(), "refused a text of the grammar",
                    context + (number ? " as " + *number : std::string()));
        const QByteArray message =
            (u'\'' + text + QStringLiteral("' is not a valid floating point value")).toUtf8();
        // what() is a C string: a NUL (which no decoded page holds) ends it.
        fuzz::Check(QByteArray(message.constData()) == error.what(), "wrong message",
                    context + " got " + error.what());
        fuzz::Check(error.PriceText() == text, "error names another text", context);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    const auto length = static_cast<qsizetype>(size);
    // UTF-8 reaches every character; raw UTF-16 also reaches lone surrogates.
    QString units;
    for (qsizetype i = 0; i + 1 < length; i += 2) {
        units += QChar(char16_t(data[i] | data[i + 1] << 8));
    }
    const QString texts[] = {QString::fromUtf8(bytes, length), units};
    for (const QString& text : texts) {
        for (QChar separator : {QChar(u','), QChar(u'.')}) {
            CheckOne(text, separator);
        }
    }
    return 0;
}
