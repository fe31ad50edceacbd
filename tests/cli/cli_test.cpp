/*
 * Runs the option parser, the layout of the help lines and the check of a catalogue file against
 * expected results. The parser cases gather what was parsed into one string, so the order of
 * options and operands is compared along with their values. The catalogue cases first make
 * something at a path in a temporary folder, then check that path and compare the status, the
 * message and the file's bytes. In both tables a refusal arrives as an Error, and a normal return
 * means acceptance.
 */
#include "catalogue_files.h"
#include "cli/catalogue_check.h"
#include "cli/error.h"
#include "cli/options.h"
#include "temp_catalogue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cli {
namespace {

// The parser against a small table: what each option and operand became, or the usage error.
struct Parsed {
    // Each piece ends with a space, and so do the expected strings: "--file a x" gives "--file=a
    // [x] ".
    std::string seen; // "--name=value" and "[operand]" in order
    bool loud = false;
};

// The two rows cover both shapes of option: the null placeholder makes --loud a flag that refuses
// a value, while "FILE" makes --file demand one. A null first name means there is no short
// spelling.
constexpr Entry<Parsed> kTable[] = {
    {{"-l", "--loud", nullptr, "a flag"}, [](Parsed& p, const std::string&) { p.loud = true; }},
    {{nullptr, "--file", "FILE", "a value"},
     [](Parsed& p, const std::string& value) { p.seen += "--file=" + value + " "; }},
};

// Exactly one of seen and error is set in a case; the null one tells which outcome is not
// expected.
struct ParseCase {
    const char* label;
    std::vector<std::string> arguments;
    bool takesOperands;
    const char* seen;  // when parsed
    // Written without the " (see --help)" ending, which the test appends.
    const char* error; // the usage error's message, when refused
};

// GoogleTest finds this by argument-dependent lookup and prints the label in a failure instead of
// the struct's bytes, so it has to stay in the namespace of ParseCase.
void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << c.label;
}

class Parsing : public testing::TestWithParam<ParseCase> {};

TEST_P(Parsing, GivesEachOptionItsValueOrRefusesWithTheSharedMessage) {
    const ParseCase& c = GetParam();
    Parsed parsed;
    OperandSink operand;
    // Without operands the sink stays as default-constructed, which the parser takes as a refusal
    // of any operand: "x" then gives "unexpected argument".
    if (c.takesOperands) {
        operand = [&parsed](const std::string& word) { parsed.seen += "[" + word + "] "; };
    }
    try {
        ParseInto<Parsed>(kTable, c.arguments, parsed, operand);
        EXPECT_EQ(c.error, nullptr) << "parsed: " << parsed.seen;
        EXPECT_EQ(parsed.seen, c.seen);
    } catch (const Error& error) {
        // Ends the test when the case expected success, because the std::string built below must
        // not be given a null pointer.
        ASSERT_NE(c.error, nullptr) << error.what();
        EXPECT_EQ(error.Status(), status::kUsage);
        EXPECT_EQ(std::string(error.what()), std::string(c.error) + " (see --help)");
    }
}

// An inline value starts after the first "=", so "--file=a=b" gives "a=b", and "--file=" gives an
// empty value rather than a missing one. A separate value is taken whatever it looks like, even
// "--loud". A lone "-" does not end the options: were the "-l" behind it an operand, "[-l]" would
// show up in seen.
INSTANTIATE_TEST_SUITE_P(
    Cases, Parsing,
    testing::Values(
        ParseCase{"value_after", {"--file", "a", "x"}, true, "--file=a [x] ", nullptr},
        ParseCase{"value_inline", {"--file=a=b"}, true, "--file=a=b ", nullptr},
        ParseCase{"empty_inline_value", {"--file="}, true, "--file= ", nullptr},
        ParseCase{"value_that_looks_like_an_option",
                  {"--file", "--loud"},
                  true,
                  "--file=--loud ",
                  nullptr},
        ParseCase{"lone_dash_is_an_operand", {"-", "-l"}, true, "[-] ", nullptr},
        ParseCase{"after_double_dash", {"--", "--loud", "-x"}, true, "[--loud] [-x] ", nullptr},
        ParseCase{"unknown_long", {"--quiet"}, true, nullptr, "unknown option \"--quiet\""},
        ParseCase{
            "unknown_with_value", {"--quiet=1"}, true, nullptr, "unknown option \"--quiet=1\""},
        ParseCase{"unknown_short", {"-x"}, true, nullptr, "unknown option \"-x\""},
        // Short names take no "=": "-l=1" is no spelling of -l.
        ParseCase{"short_with_equals", {"-l=1"}, true, nullptr, "unknown option \"-l=1\""},
        ParseCase{"value_missing", {"--file"}, true, nullptr, "--file needs a value"},
        ParseCase{"flag_with_value", {"--loud=yes"}, true, nullptr, "--loud takes no value"},
        ParseCase{"operand_unwanted", {"-l", "x"}, false, nullptr, "unexpected argument \"x\""},
        ParseCase{"empty_word_unwanted", {""}, false, nullptr, "unexpected argument \"\""},
        // The first fault in order is the one told.
        ParseCase{
            "first_fault_told", {"--bad", "--file"}, true, nullptr, "unknown option \"--bad\""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(OptionLines, PutTheHelpInItsColumnAndItsFurtherLinesBelow) {
    constexpr Option table[] = {
        {"-q", "--quiet", nullptr, "print failures only"},
        {nullptr, "--catalogue", "FILE", "the catalogue\nto read"},
        {nullptr, "--a-very-long-name", "VALUE", "one space behind"},
    };
    // The help starts at column 20: "  -q, --quiet" is 13 characters and gets 7 spaces, "
    // --catalogue FILE" is 18 and gets 2. The last option is 26 characters long, already past the
    // column, so a single space parts it from its help.
    EXPECT_EQ(OptionLines(table, 20), "  -q, --quiet       print failures only\n"
                                      "  --catalogue FILE  the catalogue\n"
                                      "                    to read\n"
                                      "  --a-very-long-name VALUE one space behind\n");
}

// The check of a catalogue file, on real files: each fault with its status and message.
struct CheckCase {
    const char* label;
    // A plain function pointer, so it takes the cli_test helpers and lambdas without captures
    // alike.
    void (*make)(const QString& path); // makes what lies at the path
    CatalogueUse use;
    // The refusals here use 3 when the path leads to no regular file and 4 when the file's
    // contents do not serve as a catalogue.
    int status;          // 0: accepted
    const char* message; // PATH stands for the path
};

void PrintTo(const CheckCase& c, std::ostream* out) {
    *out << c.label;
}

class Check : public testing::TestWithParam<CheckCase> {};

TEST_P(Check, RefusesEachFaultWithItsStatusAndLeavesTheFileAsItWas) {
    const CheckCase& c = GetParam();
    // Only its folder is used; the path under check is a different name there, left for the case
    // to fill.
    const test_support::TempCatalogue catalogue;
    const QString path = QDir(catalogue.Dir()).filePath(QStringLiteral("other.mdb"));
    c.make(path);
    // A skip inside make returns from make alone, so the test has to stop here before it checks a
    // path where nothing was made.
    if (IsSkipped()) {
        return;
    }
    // Stays empty when the path is missing or leads to a folder, pipe or device.
    QByteArray before;
    // A named pipe is never opened: its open would wait for a writer.
    if (QFile file(path); QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly)) {
        before = file.readAll();
    }
    const std::string name = path.toStdString();
    try {
        CheckCatalogue(name, c.use);
        EXPECT_EQ(c.status, 0);
    } catch (const Error& error) {
        EXPECT_EQ(error.Status(), c.status) << error.what();
        std::string message = c.message;
        // Each refusal's message has to contain PATH: find would otherwise give npos, and replace
        // throws std::out_of_range for it.
        message.replace(message.find("PATH"), 4, name);
        EXPECT_EQ(std::string(error.what()), message);
    }
    // Guards against a check that writes to what it reads, such as one that turns the empty file
    // into a database.
    if (QFileInfo(path).isFile()) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, Check,
    testing::Values(
        CheckCase{"catalogue",
                  [](const QString& path) {
                      cli_test::MakeDatabase(path, "CREATE TABLE katalog (id INTEGER PRIMARY KEY, "
                                                   "CODE TEXT, foto BLOB, ext TEXT, name_tovara "
                                                   "TEXT, cost REAL);");
                  },
                  CatalogueUse::Store, 0, ""},
        CheckCase{"columns_in_other_case",
                  [](const QString& path) {
                      // SQLite matches names without regard to ASCII case, so the check has to as
                      // well. The table also has no id and is still accepted, even for Store.
                      cli_test::MakeDatabase(
                          path, "CREATE TABLE KATALOG (code, FOTO, Ext, NAME_TOVARA, COST);");
                  },
                  CatalogueUse::Store, 0, ""},
        CheckCase{"missing", [](const QString&) {}, CatalogueUse::Read, 3,
                  "no catalogue PATH: no such file"},
        CheckCase{"dangling_link",
                  [](const QString& path) { cli_test::MakeLink("gone.mdb", path); },
                  CatalogueUse::Read, 3,
                  "no catalogue PATH: it is a symbolic link to gone.mdb, which does not exist"},
        CheckCase{"folder", cli_test::MakeFolder, CatalogueUse::Read, 3,
                  "the catalogue PATH is a folder, not a catalogue file"},
        // Its open would wait for a writer forever.
        CheckCase{"named_pipe", cli_test::MakeNamedPipe, CatalogueUse::Read, 3,
                  "the catalogue PATH is a named pipe, not a catalogue file"},
        CheckCase{"link_to_a_device",
                  [](const QString& path) { cli_test::MakeLink("/dev/null", path); },
                  CatalogueUse::Read, 3, "the catalogue PATH is a device, not a catalogue file"},
        CheckCase{"not_a_database", cli_test::MakeJunk, CatalogueUse::Read, 4,
                  "PATH is not a catalogue: file is not a database"},
        // SQLite takes an empty file for an empty database.
        CheckCase{"empty_file", [](const QString& path) { cli_test::MakeFile(path, {}); },
                  CatalogueUse::Read, 4, "PATH is not a catalogue: it has no table katalog"},
        CheckCase{"no_table", cli_test::MakeNoTable, CatalogueUse::Read, 4,
                  "PATH is not a catalogue: it has no table katalog"},
        CheckCase{"columns_missing",
                  [](const QString& path) {
                      // Two columns are left out to show that one message names them all, not just
                      // the first.
                      cli_test::MakeDatabase(path, "CREATE TABLE katalog (id INTEGER PRIMARY KEY, "
                                                   "CODE TEXT, name_tovara TEXT, cost REAL);");
                  },
                  CatalogueUse::Read, 4, "the table katalog in PATH lacks the column(s) foto, ext"},
        CheckCase{"view_read", cli_test::MakeView, CatalogueUse::Read, 0, ""},
        CheckCase{"view_stored_into", cli_test::MakeView, CatalogueUse::Store, 4,
                  "katalog in PATH is a view, not a table: records cannot be stored into it"}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace cli
