/*
 * Runs the matcher over short subjects and checks whether it finds a match and what text, position
 * and length the groups report. One table-driven test sets a pattern, searches and then reads the
 * groups. The separate tests cover errors, which must arrive as MatcherError, and the return to an
 * earlier pattern.
 */
#include "harvest/matcher.h"

#include <gtest/gtest.h>
#include <ostream>
#include <vector>

namespace {

using namespace Qt::StringLiterals;

using harvest::Matcher;
using harvest::MatcherError;
using harvest::MatcherLimits;

struct GroupSeen {
    QString text;
    qsizetype position;
};

struct SearchCase {
    const char* name;
    QString pattern;
    QString subject;
    // Counts from 0, while reported positions count from 1: searching "aXa" from 1 skips the first
    // "a" and finds the last at position 3.
    qsizetype from;
    // Entry 0 is the whole match; the captures follow in order.
    std::vector<GroupSeen> groups; // empty: no match
};

void PrintTo(const SearchCase& c, std::ostream* out) {
    *out << c.name;
}

class MatcherSearch : public testing::TestWithParam<SearchCase> {};

TEST_P(MatcherSearch, GivesEveryGroupWithItsPosition) {
    const SearchCase& c = GetParam();
    Matcher matcher;
    matcher.SetPattern(c.pattern);
    ASSERT_EQ(matcher.Search(c.subject, c.from), !c.groups.empty());
    if (c.groups.empty()) {
        return;
    }
    // Must stop the test on a mismatch, because the loop indexes c.groups by the matcher's own
    // count.
    ASSERT_EQ(matcher.GroupCount() + 1, static_cast<int>(c.groups.size()));
    for (int n = 0; n <= matcher.GroupCount(); ++n) {
        EXPECT_EQ(matcher.Group(n), c.groups[n].text) << "group " << n;
        EXPECT_EQ(matcher.Position(n), c.groups[n].position) << "group " << n;
        EXPECT_EQ(matcher.Length(n), c.groups[n].text.size()) << "group " << n;
    }
}

const QString kSurrogatePair = QString::fromUtf8("\xF0\x9F\x98\x80");

// In GreedyGivesBack the run first takes everything up to the end, then gives back one character
// so that the last ">" can match, leaving "a><b" at position 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatcherSearch,
    testing::Values(
        SearchCase{"PositionsAreOneBased", u"b(c)"_s, u"abc"_s, 0, {{u"bc"_s, 2}, {u"c"_s, 3}}},
        SearchCase{"DotMatchesLineBreaks", u"a.b.c"_s, u"a\rb\nc"_s, 0, {{u"a\rb\nc"_s, 1}}},
        SearchCase{"CaseSensitive", u"tr"_s, u"TR Tr tR"_s, 0, {}},
        SearchCase{
            "GreedyGivesBack", u"<(.*)>"_s, u"<a><b>"_s, 0, {{u"<a><b>"_s, 1}, {u"a><b"_s, 2}}},
        SearchCase{"LazyStopsFirst", u"<(.*?)>"_s, u"<a><b>"_s, 0, {{u"<a>"_s, 1}, {u"a"_s, 2}}},
        SearchCase{"FromOffset", u"a"_s, u"aXa"_s, 1, {{u"a"_s, 3}}},
        SearchCase{"SurrogatePairIsTwoUnits",
                   u"x(..)y"_s,
                   u"x"_s + kSurrogatePair + u"y"_s,
                   0,
                   {{u"x"_s + kSurrogatePair + u"y"_s, 1}, {kSurrogatePair, 2}}},
        SearchCase{"LoneSurrogateIsACharacter",
                   u"x.y"_s,
                   u"x"_s + QChar(0xD800) + u"y"_s,
                   0,
                   {{u"x"_s + QChar(0xD800) + u"y"_s, 1}}},
        SearchCase{"AsciiDigitsOnly", u"\\d"_s, QString(QChar(0x0663)), 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The nested repeats can split the 40 letters in a huge number of ways, and the final "b" defeats
// them all, so the limit of 1000 is reached first. Returning false would look like an ordinary
// miss.
TEST(Matcher, ResourceLimitIsAnErrorNotAMiss) {
    MatcherLimits limits;
    limits.matchLimit = 1000;
    Matcher matcher(limits);
    matcher.SetPattern(u"(a+)+$"_s);
    const QString subject = QString(40, u'a') + u'b';
    EXPECT_THROW(matcher.Search(subject), MatcherError);
}

TEST(Matcher, MalformedPatternIsAnError) {
    Matcher matcher;
    EXPECT_THROW(matcher.SetPattern(u"(a"_s), MatcherError);
}

// The position tells the patterns apart: in "ba" a leftover "b" would match at 1, while "a"
// matches at 2.
TEST(Matcher, SwitchingBackToAKeptPatternSearchesWithIt) {
    Matcher matcher;
    matcher.SetPattern(u"a"_s);
    matcher.SetPattern(u"b"_s);
    matcher.SetPattern(u"a"_s);
    ASSERT_TRUE(matcher.Search(u"ba"_s));
    EXPECT_EQ(matcher.Position(0), 2);
}

} // namespace
