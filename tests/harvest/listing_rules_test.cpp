#include "harvest/detail/listing_rules.h"
#include "harvest/listing_state.h"
#include "harvest/site_base.h"
#include "harvest_state.h"
#include "listing_page.h"
#include "walk.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <vector>

namespace {

using namespace Qt::StringLiterals;
namespace state = harvest::state;

using listing_page::kPriceCell;
using listing_page::kRouble;
const QString& kCell = listing_page::kDataCell;
const QString kOdd = listing_page::RowTag(0);
const QString kEven = listing_page::RowTag(1);
// What a row leaves behind its price cell's "</td>" and the CR the cut takes with it.
const QString kRowEnd = u"\n</tr>\r\n"_s;

// A row as the shop writes it: code cell, picture cell, name cell, price cell (its text before
// the rouble's letters), each on a line of its own.
QString Row(int index, const QString& code, const QString& name, const QString& price) {
    return listing_page::Row(index, {code, u"images/p"_s + code, u"jpg"_s, name, price},
                             {u"\r\n"_s, {}, {}, {}});
}

struct Expected {
    QString rowTag;
    std::optional<QString> code;
    QString productCode;
    std::optional<std::pair<QString, QString>> picture; // path, extension
    std::optional<QString> name;
    std::optional<QString> price;
    QString textAfterCut; // PageText after the price cut (the row cut when there is no price)
};

struct WalkCase {
    const char* name;
    QString page;
    QString productCodeBefore;
    std::vector<Expected> rows;
};

void PrintTo(const WalkCase& c, std::ostream* out) {
    *out << c.name;
}

class ListingWalk : public testing::TestWithParam<WalkCase> {
protected:
    test_support::HarvestState harvestState;
};

// Walks the page in the harvest run's order and checks every value and PageText at every step.
TEST_P(ListingWalk, YieldsEveryValueAndCutsExactly) {
    const WalkCase& c = GetParam();
    state::PageText = c.page;
    state::ProductCode = c.productCodeBefore;

    for (const Expected& want : c.rows) {
        const QString before = state::PageText.ToString();
        const auto tag = harvest::FindRowStart();
        ASSERT_TRUE(tag) << "row " << want.rowTag.toStdString();
        EXPECT_EQ(*tag, want.rowTag);
        const QString afterRowCut = state::PageText.ToString();
        EXPECT_TRUE(afterRowCut.startsWith(*tag));
        EXPECT_TRUE(before.endsWith(afterRowCut));

        EXPECT_EQ(harvest::FindProductCode(), want.code);
        EXPECT_EQ(state::ProductCode, want.productCode);

        const auto picture = harvest::FindPicture();
        ASSERT_EQ(picture.has_value(), want.picture.has_value());
        if (picture) {
            EXPECT_EQ(picture->path, want.picture->first);
            EXPECT_EQ(picture->extension, want.picture->second);
            EXPECT_EQ(picture->address,
                      harvest::SiteBase() + want.picture->first + u'.' + want.picture->second);
        }

        const auto name = harvest::FindName();
        EXPECT_EQ(name, want.name);
        if (name) {
            EXPECT_EQ(state::CellText, *name);
        }

        const auto price = harvest::FindPrice();
        EXPECT_EQ(price, want.price);
        // The searches leave PageText alone.
        EXPECT_EQ(state::PageText.ToString(), afterRowCut);
        if (price) {
            EXPECT_EQ(state::CellText, *price);
            harvest::CutAfterPrice();
            // One character more than the match: the whole text when the match ends at its end.
            const qsizetype removed = afterRowCut.size() - want.textAfterCut.size();
            EXPECT_EQ(state::CutPosition, want.textAfterCut.isEmpty() ? removed + 1 : removed);
        } else {
            harvest::CutAfterRowStart();
        }
        EXPECT_EQ(state::PageText.ToString(), want.textAfterCut);
    }
    const QString left = state::PageText.ToString();
    EXPECT_FALSE(harvest::FindRowStart());
    EXPECT_EQ(state::PageText.ToString(), left);

    EXPECT_EQ(baseline::WalkWithRules(c.page, c.productCodeBefore),
              baseline::WalkNaively(c.page, c.productCodeBefore));
}

const QString kPlainRow = Row(0, u"123456"_s, u"Name"_s, u"10,50 "_s);

INSTANTIATE_TEST_SUITE_P(
    Pages, ListingWalk,
    testing::Values(
        // The cut takes the CR behind "</td>"; PageText begins with the LF.
        WalkCase{"PlainRowCutKeepsTheLineFeed",
                 u"<html>\r\n"_s + kPlainRow + u"</table>\r\n"_s,
                 {},
                 {{kOdd,
                   u"123456"_s,
                   u"123456"_s,
                   {{u"images/p123456"_s, u"jpg"_s}},
                   u"Name"_s,
                   u"10,50"_s,
                   kRowEnd + u"</table>\r\n"_s}}},
        WalkCase{"RowTagAtPositionOne",
                 kPlainRow,
                 {},
                 {{kOdd,
                   u"123456"_s,
                   u"123456"_s,
                   {{u"images/p123456"_s, u"jpg"_s}},
                   u"Name"_s,
                   u"10,50"_s,
                   kRowEnd}}},
        WalkCase{"NoRowTagLeavesPageText", u"<table>"_s + kCell + u"123456</td>\r\n"_s, {}, {}},
        WalkCase{"CapitalTrIsNoRowStart",
                 u"<TR class=\"productListing-odd\">"_s + kCell + u"123456</td>\r\n"_s,
                 {},
                 {}},
        WalkCase{"SevenDigitsGiveTheFirstSix",
                 kEven + kCell + u"1234567</td>"_s + kPriceCell + u"1 "_s + kRouble + u".</td>"_s,
                 {},
                 {{kEven, u"123456"_s, u"123456"_s, {}, {}, u"1"_s, {}}}},
        // Five digits are passed over; the code comes from the next row.
        WalkCase{"FiveDigitsArePassedOver",
                 kOdd + kCell + u"12345</td>"_s + kPriceCell + u"1 "_s + kRouble + u".</td>\r\n"_s +
                     kEven + kCell + u"654321</td>"_s + kPriceCell + u"2 "_s + kRouble +
                     u".</td>\r\n"_s,
                 {},
                 {{kOdd,
                   u"654321"_s,
                   u"654321"_s,
                   {},
                   {},
                   u"1"_s,
                   u"\n"_s + kEven + kCell + u"654321</td>"_s + kPriceCell + u"2 "_s + kRouble +
                       u".</td>\r\n"_s},
                  {kEven, u"654321"_s, u"654321"_s, {}, {}, u"2"_s, u"\n"_s}}},
        // Without a code of its own (six digits with no "</td>" behind them are none) the row
        // searches with the previous one.
        WalkCase{"CodeReusedFromThePreviousRow",
                 kPlainRow + kEven + kCell + u"none<a href=\"?id=123456&x\"><img src=\"q.png\">"_s,
                 u"999999"_s,
                 {{kOdd,
                   u"123456"_s,
                   u"123456"_s,
                   {{u"images/p123456"_s, u"jpg"_s}},
                   u"Name"_s,
                   u"10,50"_s,
                   kRowEnd + kEven + kCell + u"none<a href=\"?id=123456&x\"><img src=\"q.png\">"_s},
                  {kEven,
                   {},
                   u"123456"_s,
                   {{u"q"_s, u"png"_s}},
                   {},
                   {},
                   kCell + u"none<a href=\"?id=123456&x\"><img src=\"q.png\">"_s}}},
        // Before the first code the code is empty: the searches take any "id=".
        WalkCase{"EmptyCodeBeforeTheFirstCode",
                 kOdd + kCell + u"<a href=\"?id=7&x\"><img src=\"a.gif\"></a></td>"_s + kCell +
                     u"<a href=\"?id=8\">x</a><br>Nm</td>"_s,
                 {},
                 {{kOdd,
                   {},
                   {},
                   {{u"a"_s, u"gif"_s}},
                   u"Nm"_s,
                   {},
                   kCell + u"<a href=\"?id=7&x\"><img src=\"a.gif\"></a></td>"_s + kCell +
                       u"<a href=\"?id=8\">x</a><br>Nm</td>"_s}}},
        // The picture text directly behind the code is skipped for the next one.
        WalkCase{"PictureDirectlyBehindTheCodeIsSkipped",
                 kOdd + kCell + u"111111</td><a id=111111\"><img src=\"first.jpg\">"_s +
                     u" \"><img src=\"second.gif\">"_s,
                 {},
                 {{kOdd,
                   u"111111"_s,
                   u"111111"_s,
                   {{u"second"_s, u"gif"_s}},
                   {},
                   {},
                   kCell + u"111111</td><a id=111111\"><img src=\"first.jpg\">"_s +
                       u" \"><img src=\"second.gif\">"_s}}},
        WalkCase{"PathWithTwoFullStops",
                 kOdd + kCell + u"111111</td><a id=111111&\"><img src=\"images/a.b.jpg\">"_s,
                 {},
                 {{kOdd,
                   u"111111"_s,
                   u"111111"_s,
                   {{u"images/a"_s, u"b.jpg"_s}},
                   {},
                   {},
                   kCell + u"111111</td><a id=111111&\"><img src=\"images/a.b.jpg\">"_s}}},
        // A code that is not six digits goes into the pattern unchanged: "." is any character.
        WalkCase{"OtherCodeGoesIntoThePattern",
                 kOdd + u"<a id=1x3456&\"><img src=\"i.png\">"_s + kCell +
                     u"<a id=1y3456&\">x</a><br>Nm</td>"_s,
                 u"1.3456"_s,
                 {{kOdd,
                   {},
                   u"1.3456"_s,
                   {{u"i"_s, u"png"_s}},
                   u"Nm"_s,
                   {},
                   u"<a id=1x3456&\"><img src=\"i.png\">"_s + kCell +
                       u"<a id=1y3456&\">x</a><br>Nm</td>"_s}}},
        // The greedy run takes the name behind the last link to the code.
        WalkCase{"CodeInTwoRowsNamesFromTheLast",
                 Row(0, u"222222"_s, u"First"_s, u"1 "_s) +
                     Row(1, u"222222"_s, u"Second"_s, u"2 "_s),
                 {},
                 {{kOdd,
                   u"222222"_s,
                   u"222222"_s,
                   {{u"images/p222222"_s, u"jpg"_s}},
                   u"Second"_s,
                   u"1"_s,
                   kRowEnd + Row(1, u"222222"_s, u"Second"_s, u"2 "_s)},
                  {kEven,
                   u"222222"_s,
                   u"222222"_s,
                   {{u"images/p222222"_s, u"jpg"_s}},
                   u"Second"_s,
                   u"2"_s,
                   kRowEnd}}},
        // Spaces and line breaks stay; the removal is a single pass.
        WalkCase{"NameKeepsBlanksAndSinglePassNbsp",
                 Row(0, u"333333"_s, u" \r\n&nbsp;A&nb&nbsp;sp;B&NBSP; "_s, u"1 "_s),
                 {},
                 {{kOdd,
                   u"333333"_s,
                   u"333333"_s,
                   {{u"images/p333333"_s, u"jpg"_s}},
                   u" \r\nA&nbsp;B&NBSP; "_s,
                   u"1"_s,
                   kRowEnd}}},
        // Only U+0000..U+0020 are trimmed; a no-break space stays.
        WalkCase{"PriceCleanedAndTrimmed",
                 Row(0, u"444444"_s, u"N"_s, u"\t 1&nbsp;234,50&nbsp;\u00a0"_s),
                 {},
                 {{kOdd,
                   u"444444"_s,
                   u"444444"_s,
                   {{u"images/p444444"_s, u"jpg"_s}},
                   u"N"_s,
                   u"1234,50\u00a0"_s,
                   kRowEnd}}},
        // The "<" of "</td>" is the character behind the letters; the match runs to the next one.
        WalkCase{"RoubleDirectlyBeforeCellEnd",
                 kOdd + kPriceCell + u"5 "_s + kRouble + u"</td>rest</td>tail"_s,
                 {},
                 {{kOdd, {}, {}, {}, {}, u"5"_s, u"ail"_s}}},
        // The price comes from the next row; the cut takes that row too.
        WalkCase{"PriceTakenFromALaterRow",
                 kOdd + kCell + u"555555</td>\r\n"_s + kEven + kCell + u"666666</td>"_s +
                     kPriceCell + u"9 "_s + kRouble + u".</td>\r\n"_s,
                 {},
                 {{kOdd, u"555555"_s, u"555555"_s, {}, {}, u"9"_s, u"\n"_s}}},
        // A match that ends on the last character empties PageText.
        WalkCase{"CutEmptiesTheText",
                 kOdd + kPriceCell + u"3 "_s + kRouble + u".</td>"_s,
                 {},
                 {{kOdd, {}, {}, {}, {}, u"3"_s, {}}}},
        // Positions count UTF-16 code units: the pair before the price is two of them.
        WalkCase{"CutCountsCodeUnits",
                 kOdd + QString::fromUtf8("\xF0\x9F\x98\x80") + kPriceCell + u"3 "_s + kRouble +
                     u".</td>!!"_s,
                 {},
                 {{kOdd, {}, {}, {}, {}, u"3"_s, u"!"_s}}},
        // No "</td>" behind the letters: no price; the walk moves on behind the row tag.
        WalkCase{"PriceCellWithoutEnd",
                 kOdd + kPriceCell + u"3 "_s + kRouble + u".\r\n"_s,
                 {},
                 {{kOdd, {}, {}, {}, {}, {}, kPriceCell + u"3 "_s + kRouble + u".\r\n"_s}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ListingRules, WithoutMatcherTheyRefuse) {
    const test_support::HarvestState harvestState({}, test_support::HarvestState::WithMatcher::No);
    state::PageText = kPlainRow;
    EXPECT_THROW(harvest::FindRowStart(), std::logic_error);
    EXPECT_THROW(harvest::RemoveNbsp(u"&nbsp;"_s), std::logic_error);
}

} // namespace
