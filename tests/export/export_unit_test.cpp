#include "export/cell.h"
#include "export/csv_sink.h"
#include "export/errors.h"
#include "export/image_size.h"
#include "export/options.h"
#include "export/picture_names.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace katalog_export;

namespace {

struct NameCase {
    const char* code;
    const char* ext;
    const char* id;
    bool first;
    const char* expected;
};

class PictureName : public testing::TestWithParam<NameCase> {};

TEST_P(PictureName, IsSafeAndUnique) {
    const NameCase& c = GetParam();
    EXPECT_EQ(PictureFileName(c.code, c.ext, c.id, c.first), c.expected);
}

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
    const std::string longCode(200, '7');
    EXPECT_EQ(SafeBase(longCode).size(), kMaxBaseLength);
}

struct SizeCase {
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

std::vector<unsigned char> Cut(std::vector<unsigned char> bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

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
    EXPECT_TRUE(SameValue(Cell{}, Cell{}));
    EXPECT_FALSE(SameValue(Cell{}, Cell::Number(0)));
    EXPECT_FALSE(SameValue(Cell::Text("a"), Cell::Text("A")));
}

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

    const Options xlsx = Parse({"-o", "out/Catalogue.XLSX", "--history"});
    EXPECT_EQ(xlsx.format, Format::Xlsx);
    EXPECT_EQ(xlsx.selection, Selection::History);
    EXPECT_EQ(Parse({"--format=xlsx"}).output, "katalog.xlsx");
    EXPECT_EQ(Parse({"--format", "csv", "-o", "a.xlsx"}).format, Format::Csv);
    EXPECT_EQ(Parse({"--separator", "tab"}).separator, '\t');
    EXPECT_EQ(Parse({"--decimal=,"}).decimal, ',');
    EXPECT_EQ(Parse({"--pictures", "pics", "--latest"}).picturesDir, "pics");
}

class BadOptions : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(BadOptions, AreUsageErrors) {
    try {
        ParseOptions(GetParam());
        FAIL() << "accepted";
    } catch (const ExportError& error) {
        EXPECT_EQ(error.Code(), ExitCode::Usage);
    }
}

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
                                         std::vector<std::string>{"katalog.mdb"}));

} // namespace
