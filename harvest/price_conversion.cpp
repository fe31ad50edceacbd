#include "harvest/price_conversion.h"

#include "harvest/detail/wide_float.h"

#include <QLocale>
#include <cmath>
#include <string>

namespace harvest {
namespace {

constexpr char16_t kNotAFloat[] = u"'%1' is not a valid floating point value";

bool IsDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Appends the run of ASCII digits starting at position; returns the position behind it.
qsizetype TakeDigits(const QString& text, qsizetype position, std::string& into) {
    while (position < text.size() && IsDigit(text[position])) {
        into.push_back(static_cast<char>(text[position++].unicode()));
    }
    return position;
}

// The power of ten just above the first significant digit; only its sign is needed, so an
// exponent too long to count with gives its own sign.
qint64 DecimalMagnitude(std::size_t integerDigitCount, std::size_t firstSignificant,
                        const std::string& exponentDigits, bool negativeExponent) {
    const std::size_t nonZero = exponentDigits.find_first_not_of('0');
    const std::string exponent =
        nonZero == std::string::npos ? std::string() : exponentDigits.substr(nonZero);
    if (exponent.size() > 15) {
        return negativeExponent ? -1 : 1;
    }
    const qint64 shift = exponent.empty() ? 0 : std::stoll(exponent);
    return static_cast<qint64>(integerDigitCount) - static_cast<qint64>(firstSignificant) +
           (negativeExponent ? -shift : shift);
}

} // namespace

PriceConversionError::PriceConversionError(const QString& priceText)
    : std::runtime_error(QString::fromUtf16(kNotAFloat).arg(priceText).toStdString()),
      priceText_(priceText) {}

double ConvertPrice(const QString& priceText, QChar decimalSeparator) {
    // The text is rewritten into the fixed "C" form, which ReadWideFloat rounds correctly.
    std::string integerDigits;
    std::string fractionDigits;
    std::string exponentDigits;
    bool negative = false;
    bool negativeExponent = false;

    qsizetype at = 0;
    const qsizetype size = priceText.size();
    if (at < size && (priceText[at] == u'+' || priceText[at] == u'-')) {
        negative = priceText[at++] == u'-';
    }
    at = TakeDigits(priceText, at, integerDigits);
    bool separator = false;
    if (at < size && priceText[at] == decimalSeparator) {
        separator = true;
        at = TakeDigits(priceText, at + 1, fractionDigits);
    }
    if (integerDigits.empty() && !separator) {
        throw PriceConversionError(priceText);
    }
    if (at < size && (priceText[at] == u'E' || priceText[at] == u'e')) {
        ++at;
        if (at < size && (priceText[at] == u'+' || priceText[at] == u'-')) {
            negativeExponent = priceText[at++] == u'-';
        }
        at = TakeDigits(priceText, at, exponentDigits);
    }
    if (at != size) {
        throw PriceConversionError(priceText);
    }

    const std::size_t firstSignificant = (integerDigits + fractionDigits).find_first_not_of('0');
    if (firstSignificant == std::string::npos) {
        return negative ? -0.0 : 0.0;
    }

    std::string number =
        (integerDigits.empty() ? std::string("0") : integerDigits) + '.' + fractionDigits;
    if (!exponentDigits.empty()) {
        number += (negativeExponent ? "e-" : "e") + exponentDigits;
    }

    detail::WideFloat wide = 0;
    const auto [end, error] =
        detail::ReadWideFloat(number.data(), number.data() + number.size(), wide);
    double value = 0;
    if (error == std::errc::result_out_of_range) {
        // Too large is refused, too small is zero: the power of ten of the first significant
        // digit tells which.
        if (DecimalMagnitude(integerDigits.size(), firstSignificant, exponentDigits,
                             negativeExponent) > 0) {
            throw PriceConversionError(priceText);
        }
    } else if (error != std::errc() || end != number.data() + number.size()) {
        throw PriceConversionError(priceText);
    } else {
        value = static_cast<double>(wide);
        if (std::isinf(value)) {
            throw PriceConversionError(priceText);
        }
    }
    return negative ? -value : value;
}

namespace state {
std::optional<QChar> Decimal;
} // namespace state

QChar DecimalSeparator() {
    if (state::Decimal) {
        return *state::Decimal;
    }
    const QString point = QLocale::system().decimalPoint();
    return point.isEmpty() ? QChar(u'.') : point.front();
}

} // namespace harvest
