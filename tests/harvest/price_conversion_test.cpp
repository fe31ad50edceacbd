/*
 * Table test of harvest::ConvertPrice, which turns a price text and its decimal separator into a
 * double or throws PriceConversionError. A case with a value must convert to exactly that double;
 * a case without one must throw, with the text given back in the message and in PriceText(). Two
 * tests behind the table cover results near zero that the table does not express.
 */
#include "harvest/price_conversion.h"

#include <cfloat>
#include <gtest/gtest.h>
#include <optional>

namespace {

struct ConversionCase {
    const char16_t* text;
    char16_t separator;
    std::optional<double> value; // nullopt: the text is refused
};

void PrintTo(const ConversionCase& c, std::ostream* os) {
    *os << QString::fromUtf16(c.text).toStdString() << " with '"
        << QString(QChar(c.separator)).toStdString() << "'";
}

class PriceConversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(PriceConversion, ReadsTheNumberOrRefusesTheText) {
    const ConversionCase& c = GetParam();
    const QString text = QString::fromUtf16(c.text);
    if (c.value) {
        // Compared without tolerance, so the last bit counts. Since -0.0 == 0.0, a lost sign would
        // go unnoticed here; NegativeZeroKeepsItsSign looks at it.
        EXPECT_EQ(harvest::ConvertPrice(text, c.separator), *c.value);
        return;
    }
    try {
        harvest::ConvertPrice(text, c.separator);
        // Reached only when nothing was thrown; FAIL also returns from the test body.
        FAIL() << "accepted";
    } catch (const harvest::PriceConversionError& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()),
                  u"'"_qs + text + u"' is not a valid floating point value"_qs);
        EXPECT_EQ(error.PriceText(), text);
    }
}

// This is 10^-401, far below the smallest double above zero (about 4.9e-324).
const std::string kTinyFraction = "0." + std::string(400, '0') + "1";

// Range is judged on the whole value, not on the exponent alone: 0.0001e310 is accepted as 1e306,
// and a zero with a huge exponent stays 0. Too small a value becomes 0, while too large a one is
// refused.
const ConversionCase kCases[] = {
    {u"1250", u'.', 1250},
    {u"1234,50", u',', 1234.5},
    {u"1234,50", u'.', std::nullopt},
    {u"1234.50", u'.', 1234.5},
    {u"1234.50", u',', std::nullopt},
    {u"+5", u'.', 5},
    {u"-2.5", u'.', -2.5},
    {u".5", u'.', 0.5},
    {u"5.", u'.', 5},
    {u".", u'.', 0},
    {u"0.1", u'.', 0.1},
    {u"1e3", u'.', 1000},
    {u"1E+3", u'.', 1000},
    {u"25e-1", u'.', 2.5},
    {u"1e", u'.', 1},
    {u"1e-", u'.', 1},
    // Just above the middle of 1 and the next double: the 64-bit reading lands on the middle,
    // which then rounds to even (the nearest double would be 1 + 2^-52).
    {u"1,0000000000000001110358549896717228", u',', 1},
    {u"1.7976931348623157e308", u'.', DBL_MAX},
    {u"0.0001e310", u'.', 1e306},
    {u"1e-400", u'.', 0},
    {u"1e-99999999999999999999", u'.', 0},
    {u"0e99999999999999999999", u'.', 0},
    {u"1e400", u'.', std::nullopt},
    {u"1e99999999999999999999", u'.', std::nullopt},
    {u"", u'.', std::nullopt},
    {u"-", u'.', std::nullopt},
    {u"e3", u'.', std::nullopt},
    {u"+e3", u'.', std::nullopt},
    {u"++1", u'.', std::nullopt},
    {u"1..2", u'.', std::nullopt},
    {u"1e5.0", u'.', std::nullopt},
    {u"1 250", u'.', std::nullopt},
    {u" 1", u'.', std::nullopt},
    {u"1\u00A0250", u'.', std::nullopt},
    {u"12 руб", u'.', std::nullopt},
    {u"\u0661\u0662", u'.', std::nullopt},
    {u"0x10", u'.', std::nullopt},
    {u"inf", u'.', std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Prices, PriceConversion, testing::ValuesIn(kCases));

TEST(PriceConversionRange, TinyValueWithoutExponentIsZero) {
    EXPECT_EQ(harvest::ConvertPrice(QString::fromStdString(kTinyFraction), u'.'), 0.0);
}

TEST(PriceConversionRange, NegativeZeroKeepsItsSign) {
    // An equality check could not tell -0.0 from 0.0, so the sign bit itself is tested.
    EXPECT_TRUE(std::signbit(harvest::ConvertPrice(u"-0"_qs, u'.')));
}

} // namespace
