#pragma once

#include <QChar>
#include <QString>
#include <optional>
#include <stdexcept>

namespace harvest {

// A price text that is not a number in the accepted form; what() names the text.
class PriceConversionError : public std::runtime_error {
public:
    explicit PriceConversionError(const QString& priceText);
    const QString& PriceText() const { return priceText_; }

private:
    QString priceText_;
};

// Reads a price text: an optional sign, digits, optionally decimalSeparator and more digits (at
// least one digit or the separator), optionally "E"/"e", a sign and digits (none means 0). No
// grouping, no blanks. The value is read with a 64-bit mantissa, then rounded to a double.
// Throws PriceConversionError for any other text, and for a value beyond the range of a double.
double ConvertPrice(const QString& priceText, QChar decimalSeparator);

// The user's decimal separator: the one the settings name (state::Decimal, see
// site_settings.h), else the first character of the system locale's decimal point, "." when it
// has none. Callers read it again when the system announces a locale change.
QChar DecimalSeparator();

namespace state {
// The separator of the user's settings, when they name one.
extern std::optional<QChar> Decimal;
} // namespace state

} // namespace harvest
