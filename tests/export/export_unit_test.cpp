/*
 * Checks the pieces an export is put together from, calling each directly in the test process.
 * Most of it follows one pattern: a struct holds one row, a TestWithParam fixture hands it to a
 * TEST_P through GetParam, and INSTANTIATE_TEST_SUITE_P lists the rows, so a new case is normally
 * a new row. The rows share nothing that changes; kJpeg and kFffd are constants that some of them
 * build on.
 */
#include "export/cell.h"
#include "export/csv_sink.h"
#include "export/errors.h"
#include "export/image_size.h"
#include "export/options.h"
#include "export/picture_names.h"
#include "export/text.h"
#include "export/utc_time.h"

#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace katalog_export;

namespace {

struct NameCase {
    const char* code;
    const char* ext;
    const char* id;
    // True lets the code stand alone, as in "100001.jpg"; false adds the id, as in "100001_7.jpg".
    // An empty or reserved code takes the id even when this is true.
    bool first;
    const char* expected;
};

class PictureName : public testing::TestWithParam<NameCase> {};

TEST_P(PictureName, IsSafeAndUnique) {
    const NameCase& c = GetParam();
    EXPECT_EQ(PictureFileName(c.code, c.ext, c.id, c.first), c.expected);
}

// Codes are replaced byte by byte: three Cyrillic letters of two UTF-8 bytes each give six dashes.
// An extension loses its odd characters instead, so "j/p.g\n" ends as "jpg". CON and lpt1 are
// device names to Windows in either case of letters and need the id; COM10 is not one.
INSTANTIATE_TEST_SUITE_P(
    Cases, PictureName,
    testing::Values(NameCase{"100001", "jpg", "7", true, "100001.jpg"},
                    NameCase{"100001", "jpg", "7", false, "100001_7.jpg"},
                    // Separators, dots and traversal never reach the file system.
                    NameCase{"../etc/passwd", "gif", "3", true, "---etc-passwd.gif"},
                    NameCase{"a\\b:c*d?e\"f<g>h|i", "jpg", "1", true, "a-b-c-d-e-f-g-h-i.jpg"},
                    // "_" is kept for the id, so a code cannot take a suffixed name.
                    NameCase{"100001_7", "jpg", "9", true, "100001-7.jpg"},
                    NameCase{"Код", "jpg", "5", true, "------.jpg"},
                    NameCase{"", "jpg", "5", true, "_5.jpg"},
                    NameCase{"CON", "jpg", "5", true, "CON_5.jpg"},
                    NameCase{"lpt1", "gif", "6", true, "lpt1_6.gif"},
                    NameCase{"COM10", "gif", "6", true, "COM10.gif"},
                    NameCase{"100001", "", "7", true, "100001"},
                    NameCase{"100001", "j/p.g\n", "7", true, "100001.jpg"},
                    NameCase{"100001", "jpg", "x/y", false, "100001_x-y.jpg"}));

TEST(PictureNameKey, FoldsCaseAndCutsLongCodes) {
    EXPECT_EQ(NameKey("AbC"), NameKey("abc"));
    EXPECT_EQ(NameKey("a/b"), NameKey("a:b"));
    // All 200 characters are plain digits, so the cut alone decides the size; the check needs
    // kMaxBaseLength to be at most 200.
    const std::string longCode(200, '7');
    EXPECT_EQ(SafeBase(longCode).size(), kMaxBaseLength);
}

struct SizeCase {
    // Becomes the last part of the test's name, so it must be unique in its table and made of
    // letters, digits and underscores.
    const char* label;
    std::vector<unsigned char> bytes;
    bool found;
    int width, height;
    double xDpi;
};

class ImageSizeOf : public testing::TestWithParam<SizeCase> {};

TEST_P(ImageSizeOf, ReadsTheHeader) {
    const SizeCase& c = GetParam();
    const auto size = ReadImageSize(c.bytes);
    // Has to be an assertion: it ends the test when a size is missing, before the lines below look
    // into an empty optional.
    ASSERT_EQ(size.has_value(), c.found);
    if (c.found) {
        EXPECT_EQ(size->width, c.width);
        EXPECT_EQ(size->height, c.height);
        EXPECT_DOUBLE_EQ(size->xDpi, c.xDpi);
    }
}

// SOI, JFIF with 72 dpi, a comment, SOF0 of 300x200.
const std::vector<unsigned char> kJpeg{
    0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00, 0x01, 0x01, 0x01,
    0x00, 0x48, 0x00, 0x48, 0x00, 0x00, 0xFF, 0xFE, 0x00, 0x04, 'h',  'i',  0xFF, 0xC0,
    0x00, 0x0B, 0x08, 0x00, 0xC8, 0x01, 0x2C, 0x01, 0x01, 0x11, 0x00, 0xFF, 0xD9};

// Works on its own copy, so kJpeg stays whole for the other row. A frame header gives the height
// before the width, so the first 33 bytes of kJpeg still hold the height (00 C8, 200) but not the
// width (01 2C, 300).
std::vector<unsigned char> Cut(std::vector<unsigned char> bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// GIF keeps its sizes low byte first: 0x01 0x01 is 1 + 256 = 257, which a reader of one byte would
// get wrong. The GIF rows state no resolution and expect 96 dpi, while the JPEG brings its own 72.
// One side of 0 is enough to refuse an image, and "jpeg_no_frame" meets a scan (FF DA) before any
// frame.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageSizeOf,
    testing::Values(
        SizeCase{"jpeg", kJpeg, true, 300, 200, 72},
        SizeCase{"jpeg_cut_in_frame", Cut(kJpeg, 33), false, 0, 0, 0},
        SizeCase{"jpeg_no_frame", {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02}, false, 0, 0, 0},
        SizeCase{"gif", {'G', 'I', 'F', '8', '9', 'a', 0x50, 0x00, 0x64, 0x00}, true, 80, 100, 96},
        SizeCase{"gif87", {'G', 'I', 'F', '8', '7', 'a', 0x01, 0x01, 0x02, 0x00}, true, 257, 2, 96},
        SizeCase{"gif_zero", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 1, 0}, false, 0, 0, 0},
        SizeCase{"png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, false, 0, 0, 0},
        SizeCase{"empty", {}, false, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.label); });

struct FieldCase {
    const char* label;
    Cell cell;
    char separator;
    char decimal;
    const char* expected;
};

class CsvField : public testing::TestWithParam<FieldCase> {};

TEST_P(CsvField, FollowsTheQuotingRules) {
    const FieldCase& c = GetParam();
    std::string line;
    CsvSink::AppendField(line, c.cell, c.separator, c.decimal);
    EXPECT_EQ(line, c.expected);
}

// A field is quoted when it holds the separator in use, a quote, LF or CR, and inner quotes are
// doubled. The apostrophe against formulas goes inside those quotes. The cell's type counts, not
// its look: the text "-5" gets an apostrophe, the integer -42 does not. 0.1 + 0.2 needs 17 digits
// to read back as the same double.
INSTANTIATE_TEST_SUITE_P(
    Cases, CsvField,
    testing::Values(FieldCase{"plain", Cell::Text("kettle"), ';', ',', "kettle"},
                    FieldCase{"null", Cell{}, ';', ',', ""},
                    FieldCase{"quote", Cell::Text("a \"b\""), ';', ',', "\"a \"\"b\"\"\""},
                    FieldCase{"separator", Cell::Text("a;b"), ';', ',', "\"a;b\""},
                    FieldCase{"other_separator", Cell::Text("a;b"), ',', '.', "a;b"},
                    FieldCase{"lf", Cell::Text("a\nb"), ';', ',', "\"a\nb\""},
                    FieldCase{"cr", Cell::Text("a\rb"), ';', ',', "\"a\rb\""},
                    FieldCase{"decimal_comma", Cell::Number(1234.5), ';', ',', "1234,5"},
                    FieldCase{"decimal_point", Cell::Number(1234.5), ';', '.', "1234.5"},
                    // A comma decimal inside comma-separated fields is quoted.
                    FieldCase{"decimal_is_separator", Cell::Number(0.1), ',', ',', "\"0,1\""},
                    FieldCase{"whole_real", Cell::Number(1200), ';', ',', "1200"},
                    FieldCase{"shortest_round_trip", Cell::Number(0.1 + 0.2), ';', '.',
                              "0.30000000000000004"},
                    FieldCase{"integer", Cell::Int(-42), ';', ',', "-42"},
                    // Texts a spreadsheet would run as formulas stay texts; numbers stay numbers.
                    FieldCase{"formula", Cell::Text("=HYPERLINK(\"x\")"), ';', ',',
                              "\"'=HYPERLINK(\"\"x\"\")\""},
                    FieldCase{"plus", Cell::Text("+7 495"), ';', ',', "'+7 495"},
                    FieldCase{"minus", Cell::Text("-5"), ';', ',', "'-5"},
                    FieldCase{"at", Cell::Text("@SUM(A1)"), ';', ',', "'@SUM(A1)"},
                    FieldCase{"tab", Cell::Text("\t=1"), ';', ',', "'\t=1"},
                    FieldCase{"inner_equals", Cell::Text("a=b"), ';', ',', "a=b"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SameValue, ComparesNumbersByValueAndTextByBytes) {
    EXPECT_TRUE(SameValue(Cell::Int(5), Cell::Number(5.0)));
    EXPECT_FALSE(SameValue(Cell::Int(5), Cell::Text("5")));
    // Two empty cells count as the same, unlike NULL = NULL in SQL, and an empty cell is not zero.
    EXPECT_TRUE(SameValue(Cell{}, Cell{}));
    EXPECT_FALSE(SameValue(Cell{}, Cell::Number(0)));
    EXPECT_FALSE(SameValue(Cell::Text("a"), Cell::Text("A")));
}

// Lets a test write the arguments as a braced list, without a program name in front. The list is
// gone after the call, so Options must own the strings it keeps.
Options Parse(std::vector<std::string> arguments) {
    return ParseOptions(arguments);
}

TEST(Options, DefaultsAndInference) {
    const Options plain = Parse({});
    EXPECT_TRUE(plain.catalogue.empty()) << "the lookup decides";
    EXPECT_EQ(plain.format, Format::Csv);
    EXPECT_EQ(plain.output, "katalog.csv");
    EXPECT_TRUE(plain.bom);
    EXPECT_EQ(plain.separator, ';');
    EXPECT_EQ(plain.decimal, 0);

    // Without --format the ending of the output name decides, whatever its case.
    const Options xlsx = Parse({"-o", "out/Catalogue.XLSX", "--history"});
    EXPECT_EQ(xlsx.format, Format::Xlsx);
    EXPECT_EQ(xlsx.selection, Selection::History);
    EXPECT_EQ(Parse({"--format=xlsx"}).output, "katalog.xlsx");
    // Said outright, the format wins over the ending.
    EXPECT_EQ(Parse({"--format", "csv", "-o", "a.xlsx"}).format, Format::Csv);
    EXPECT_EQ(Parse({"--separator", "tab"}).separator, '\t');
    EXPECT_EQ(Parse({"--decimal=,"}).decimal, ',');
    EXPECT_EQ(Parse({"--pictures", "pics", "--latest"}).picturesDir, "pics");
}

class BadOptions : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(BadOptions, AreUsageErrors) {
    try {
        ParseOptions(GetParam());
        // FAIL returns from the test and the handler takes cli::Error alone, so neither an
        // accepted list nor an exception of another type can pass.
        FAIL() << "accepted";
    } catch (const cli::Error& error) {
        EXPECT_EQ(error.Status(), int(ExitCode::Usage));
    }
}

// Among the reasons are a missing value, two selections at once, a separator that is the quote
// itself or longer than one character, and a flag given a value. 2026-02-30 has the right shape,
// so its refusal shows that the calendar is checked too.
INSTANTIATE_TEST_SUITE_P(Cases, BadOptions,
                         testing::Values(std::vector<std::string>{"--format", "ods"},
                                         std::vector<std::string>{"--format"},
                                         std::vector<std::string>{"--latest", "--history"},
                                         std::vector<std::string>{"--separator", "\""},
                                         std::vector<std::string>{"--separator", ";;"},
                                         std::vector<std::string>{"--decimal", ";"},
                                         std::vector<std::string>{"--no-bom=yes"},
                                         std::vector<std::string>{"-o", ""},
                                         std::vector<std::string>{"--bogus"},
                                         std::vector<std::string>{"katalog.mdb"},
                                         std::vector<std::string>{"--catalogue", ""},
                                         std::vector<std::string>{"--since", "yesterday"},
                                         std::vector<std::string>{"--since", "2026-02-30"},
                                         std::vector<std::string>{"--since"}));

struct TimeCase {
    const char* text;
    const char* utc; // nullptr: refused
};

class UtcTime : public testing::TestWithParam<TimeCase> {};

TEST_P(UtcTime, IsWrittenAsTheRunLogWritesTimes) {
    const TimeCase& c = GetParam();
    const auto utc = NormalizeUtcTime(c.text);
    if (c.utc) {
        ASSERT_TRUE(utc.has_value()) << c.text;
        EXPECT_EQ(*utc, c.utc);
        // The same text through the option must give the same time; refused --since values have
        // their rows in BadOptions.
        EXPECT_EQ(Parse({"--since", c.text}).since, c.utc);
    } else {
        EXPECT_FALSE(utc.has_value()) << *utc;
    }
}

// Accepted texts all come out in one fixed width, so that they sort in the order of time. An
// offset is subtracted: 02:00 at +03:00 is 23:00 of the day before, and 22:30 at -0200 is 00:30 of
// the next day. Its hours need two digits, so "+03" passes and "+3" does not, and a colon must be
// followed by minutes. Hour 24 and an hour without minutes are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, UtcTime,
    testing::Values(TimeCase{"2026-12-24", "2026-12-24T00:00:00.000Z"},
                    TimeCase{"2026-12-24T08:05", "2026-12-24T08:05:00.000Z"},
                    TimeCase{"2026-12-24 08:05:09", "2026-12-24T08:05:09.000Z"},
                    TimeCase{"2026-12-24T08:05:09.5Z", "2026-12-24T08:05:09.500Z"},
                    TimeCase{"2026-12-24T08:05:09.123456Z", "2026-12-24T08:05:09.123Z"},
                    // Offsets are taken away, across a day and a year.
                    TimeCase{"2026-12-24T02:00+03:00", "2026-12-23T23:00:00.000Z"},
                    TimeCase{"2026-12-31T22:30-0200", "2027-01-01T00:30:00.000Z"},
                    TimeCase{"2028-02-29", "2028-02-29T00:00:00.000Z"},
                    // ISO 8601's lower-case "t" and "z", and offsets of whole hours.
                    TimeCase{"2026-12-24t08:05:09z", "2026-12-24T08:05:09.000Z"},
                    TimeCase{"2026-12-24T11:00+03", "2026-12-24T08:00:00.000Z"},
                    TimeCase{"2026-12-24t22:00-05", "2026-12-25T03:00:00.000Z"},
                    TimeCase{"2026-12-24T11:00+0", nullptr},
                    TimeCase{"2026-12-24T11:00+03:", nullptr}, TimeCase{"2027-02-29", nullptr},
                    TimeCase{"2026-13-01", nullptr}, TimeCase{"2026-12-24T24:00", nullptr},
                    TimeCase{"2026-12-24T08", nullptr}, TimeCase{"2026-12-24T08:05:09.", nullptr},
                    TimeCase{"2026-12-24T08:05+3", nullptr}, TimeCase{"2026-12-24x", nullptr},
                    TimeCase{"24.12.2026", nullptr}, TimeCase{"", nullptr},
                    // Nothing but digits and separators reaches a statement.
                    TimeCase{"2026-12-24'; DROP TABLE katalog; --", nullptr}));

struct Utf8Case {
    const char* label;
    std::string bytes;
    std::string valid; // as Python's bytes.decode("utf-8", "replace") gives it
};

class ValidUtf8 : public testing::TestWithParam<Utf8Case> {};

TEST_P(ValidUtf8, ReplacesEachMaximalIllFormedPartByOneReplacementCharacter) {
    const Utf8Case& c = GetParam();
    std::string out = "kept:";
    AppendValidUtf8(out, c.bytes);
    EXPECT_EQ(out, "kept:" + c.valid);
    // Valid means that the repair changes nothing, so the two functions must agree on each row.
    EXPECT_EQ(IsValidUtf8(c.bytes), c.bytes == c.valid);
}

const std::string kFffd = "\xEF\xBF\xBD";

// The number of replacements depends on how far the bytes could still have become a character. F0
// 9F 8D is the start of one, so the three give one replacement. C0 can start nothing, and E0 80,
// ED A0 and F4 90 already fail at their second byte, so there each byte is replaced alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValidUtf8,
    testing::Values(Utf8Case{"ascii", "kettle", "kettle"},
                    Utf8Case{"cyrillic_and_emoji", "\xD0\xA7\xD0\xB0\xF0\x9F\x8D\xB5",
                             "\xD0\xA7\xD0\xB0\xF0\x9F\x8D\xB5"},
                    Utf8Case{"nul_is_a_character", std::string("a\0b", 3), std::string("a\0b", 3)},
                    Utf8Case{"windows_1251", "\xD7\xE0\xE9", kFffd + kFffd + kFffd},
                    Utf8Case{"lone_continuation",
                             "a\x80"
                             "b",
                             "a" + kFffd + "b"},
                    Utf8Case{"cut_three_byte", "a\xE2\x82", "a" + kFffd},
                    Utf8Case{"cut_then_ascii", "\xF0\x9F\x8Dz", kFffd + "z"},
                    Utf8Case{"overlong_slash", "\xC0\xAF", kFffd + kFffd},
                    Utf8Case{"overlong_three", "\xE0\x80\xAF", kFffd + kFffd + kFffd},
                    Utf8Case{"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
                    Utf8Case{"beyond_unicode", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
                    Utf8Case{"never_a_lead", "\xFF\xFE", kFffd + kFffd}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(CellText, CarriesNulAndLiteralEscapesAndCutsAtACharacter) {
    const auto cell = [](std::string_view text, std::size_t max = 1000) {
        std::string out;
        AppendCellText(out, text, max);
        return out;
    };
    // XML cannot hold NUL at all; the format's escape stands in for it.
    EXPECT_EQ(cell(std::string_view("a\0b", 3)), "a_x0000_b");
    // A text that looks like an escape is escaped itself, so it reads back as written.
    EXPECT_EQ(cell("id_x0041_z"), "id_x005F_x0041_z");
    // An escape is _x, four hex digits and _; three digits, other letters or a missing end leave
    // the text alone.
    EXPECT_EQ(cell("_x004_ _xZZZZ_ _x"), "_x004_ _xZZZZ_ _x");
    // The literal is in two parts because \xD7a would be read as a single escape.
    EXPECT_EQ(cell("\xD7"
                   "a"),
              kFffd + "a");
    // Cut whole: no half character, no half escape.
    EXPECT_EQ(cell("\xD0\xA7\xD0\xB0", 3), "\xD0\xA7");
    // The limit counts bytes written: the escape takes seven, and 2 + 7 is over 8, so it is left
    // out whole.
    EXPECT_EQ(cell(std::string_view("ab\0", 3), 8), "ab");
}

// The README's table and the manual page are held to the table by the companions' suite (cli).
TEST(OptionTable, IsWhatParsingAndHelpSay) {
    const std::string help = HelpText();
    std::istringstream helpLines(help);
    for (std::string line; std::getline(helpLines, line);) {
        EXPECT_LE(line.size(), 80u) << line;
    }
    for (const cli::Option& option : OptionTable()) {
        EXPECT_NE(help.find(option.longName), std::string::npos) << option.longName;
        // Every option parses as the table spells it.
        std::vector<std::string> arguments{option.longName};
        // An option with a value needs one it accepts. "tab" does for those without a branch here;
        // a new option with a stricter value needs a branch of its own.
        if (option.value) {
            arguments.push_back(std::string(option.longName) == "--since" ? "2026-12-24" : "tab");
            if (std::string(option.longName) == "--format") {
                arguments.back() = "xlsx";
            } else if (std::string(option.longName) == "--decimal") {
                arguments.back() = ",";
            }
        }
        // Each option is parsed by itself, so that --latest and --history, which exclude each
        // other, do not meet.
        EXPECT_NO_THROW(ParseOptions(arguments)) << option.longName;
    }
}

} // namespace
