/*
 * Table test of harvest::DecodePage: each case pairs the raw bytes of a page with the exact text
 * they must give. The cases show how a byte order mark at the start picks the encoding, how a NUL
 * ends the text, and how LF, CR and CR LF all come out as CR LF, with one added after an
 * unfinished last line.
 */
#include "harvest/detail/page_decoding.h"

#include <gtest/gtest.h>

namespace {

struct DecodingCase {
    const char* name;
    QByteArray bytes;
    QString text;
};

// GoogleTest finds this overload by the argument's type, so a failure names the case instead of
// dumping the struct's bytes.
void PrintTo(const DecodingCase& c, std::ostream* os) {
    *os << c.name;
}

class PageDecoding : public testing::TestWithParam<DecodingCase> {};

TEST_P(PageDecoding, GivesTheTextWithCrLfLineEnds) {
    EXPECT_EQ(harvest::DecodePage(GetParam().bytes), GetParam().text);
}

// Every byte of the literal, inner NULs included.
template <std::size_t N> QByteArray Bytes(const char (&bytes)[N]) {
    // N also counts the NUL the compiler appends, so N - 1 drops just that one: "ab\0cd\nef" has N
    // = 9 and gives 8 bytes.
    return QByteArray(bytes, N - 1);
}

// Some literals are split after a mark because a hex escape swallows every hex digit behind it:
// "\xBFa" would be read as one escape.
const DecodingCase kCases[] = {
    {"empty body", {}, {}},
    {"last line without end", "abc", u"abc\r\n"_qs},
    {"crlf kept", "a\r\nb\r\n", u"a\r\nb\r\n"_qs},
    {"lf", "a\nb\n", u"a\r\nb\r\n"_qs},
    {"lone cr", "a\rb\r", u"a\r\nb\r\n"_qs},
    {"lf cr is two ends", "a\n\rb", u"a\r\n\r\nb\r\n"_qs},
    {"cr crlf is two ends", "a\r\r\nb", u"a\r\n\r\nb\r\n"_qs},
    {"only line ends", "\n\n", u"\r\n\r\n"_qs},
    {"nul ends the text", Bytes("ab\0cd\nef"), u"ab\r\n"_qs},
    {"nul after a line end", Bytes("ab\n\0cd"), u"ab\r\n"_qs},
    {"nul first", Bytes("\0abc"), {}},
    {"ansi code page", "\xF0\xF3\xE1.", u"руб.\r\n"_qs},
    {"utf-8 without mark read as ansi", "\xD1\x80\xD1\x83\xD0\xB1", u"СЂСѓР±\r\n"_qs},
    {"utf-8 mark", "\xEF\xBB\xBF\xD1\x80\xD1\x83\xD0\xB1\n", u"руб\r\n"_qs},
    {"utf-8 mark alone", "\xEF\xBB\xBF", {}},
    {"utf-8 with nul",
     Bytes("\xEF\xBB\xBF"
           "a\0b"),
     u"a\r\n"_qs},
    {"mark not at the start", "a\xEF\xBB\xBF", u"aп»ї\r\n"_qs},
    // Only the first mark is taken off: a second one is text.
    {"utf-8 mark twice",
     "\xEF\xBB\xBF\xEF\xBB\xBF"
     "a",
     u"\uFEFFa\r\n"_qs},
    {"utf-16 le mark twice",
     Bytes("\xFF\xFE\xFF\xFE"
           "a\0"),
     u"\uFEFFa\r\n"_qs},
    {"utf-16 be mark twice", Bytes("\xFE\xFF\xFE\xFF\0a"), u"\uFEFFa\r\n"_qs},
    {"utf-16 le",
     Bytes("\xFF\xFE"
           "a\0\n\0\x40\x04"),
     u"a\r\nр\r\n"_qs},
    {"utf-16 be", Bytes("\xFE\xFF\0a\0\r\x04\x40"), u"a\r\nр\r\n"_qs},
    {"utf-16 odd last byte dropped",
     Bytes("\xFF\xFE"
           "a\0b"),
     u"a\r\n"_qs},
    {"utf-16 nul",
     Bytes("\xFF\xFE"
           "a\0\0\0b\0"),
     u"a\r\n"_qs},
};

INSTANTIATE_TEST_SUITE_P(Pages, PageDecoding, testing::ValuesIn(kCases));

} // namespace
