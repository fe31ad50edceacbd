/*
 * Compares the harvest's search patterns with their full text written out by hand, so a change in
 * a shared piece of markup shows up as a differing string; no page is searched here.
 */
#include "harvest/detail/listing_patterns.h"

#include <gtest/gtest.h>
#include <ostream>

namespace {

using namespace Qt::StringLiterals;

// The patterns are joined from the markup's pieces; whole, they read as the site's pages need.
struct PatternCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // or underscores.
    const char* name;
    QString pattern;
    QString expected;
};

void PrintTo(const PatternCase& c, std::ostream* out) {
    *out << c.name;
}

class ListingPatterns : public testing::TestWithParam<PatternCase> {};

TEST_P(ListingPatterns, ReadWhole) {
    EXPECT_EQ(GetParam().pattern, GetParam().expected);
}

// The picture and name patterns are built around a product code, here 418201, which must land
// directly behind "id=". The price pattern needs one character of any kind behind the rouble's
// letters.
INSTANTIATE_TEST_SUITE_P(
    Each, ListingPatterns,
    testing::Values(
        PatternCase{"Row", harvest::RowPattern.toString(),
                    u"<tr class=\"productListing-(odd|even)\">"_s},
        PatternCase{"Code", harvest::CodePattern.toString(),
                    u"<td class=\"productListing-data\">.*?(\\d{6}).*?</td>"_s},
        PatternCase{"Picture", harvest::PicturePattern(u"418201"),
                    u"id=418201.+?\"><img src=\"(.*?)\\.(.*?)\""_s},
        PatternCase{"Name", harvest::NamePattern(u"418201"),
                    u"<td class=\"productListing-data\">.*id=418201.+?\">.*?</a><br>(.*?)</td>"_s},
        PatternCase{
            "Price", harvest::PricePattern.toString(),
            u"<td align=\"right\" class=\"productListing-data\">(.*?)\u0440\u0443\u0431..*?</td>"_s},
        PatternCase{"Nbsp", harvest::NbspPattern.toString(), u"&nbsp;"_s}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
