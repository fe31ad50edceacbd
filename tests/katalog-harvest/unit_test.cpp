// katalog-harvest's pieces in process: the command line, the address list, the site base rule,
// the page lines and the comparison behind their counts.

#include "harvest/row_starts.h"
#include "harvest/site_base.h"
#include "katalog-harvest/address_list.h"
#include "katalog-harvest/exit_status.h"
#include "katalog-harvest/options.h"
#include "katalog-harvest/price_history.h"
#include "katalog-harvest/progress.h"
#include "katalog-harvest/progress_echoes.h"
#include "katalog-harvest/retry.h"
#include "site/site_errors.h"
#include "store/connection.h"
#include "store/field.h"
#include "store/table.h"
#include "temp_catalogue.h"

#include <gtest/gtest.h>
#include <string>

// Checks the harvester's parsers, rules and counters by calling them directly, with no page
// fetched; the price history test alone opens a catalogue, a temporary one. The larger tables are
// parameterised: a case struct holds input and expected outcome, a fixture hands it to one test
// body, and a PrintTo overload makes a failing case readable in the output. Refused input is
// observed as a cli::Error with the usage status and its exact text, so rewording a message means
// changing the table here too. This printer stands outside the unnamed namespace because
// GoogleTest finds PrintTo by argument-dependent lookup, which for QString searches the global
// namespace.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

using namespace Qt::StringLiterals;

namespace {

using namespace katalog_harvest;

// One accepted command line. The arguments start behind the program name, and a field left out of
// `expected` stands for the default of Options.
struct OptionsCase {
    // Becomes part of the test's name, so it must be unique within the table and hold nothing but
    // letters, digits and underscores.
    const char* label;
    QStringList arguments;
    Options expected;
};

// Must stay in the same namespace as the struct, or GoogleTest does not find it and prints the
// case as raw bytes.
void PrintTo(const OptionsCase& c, std::ostream* out) {
    *out << c.label;
}

class CommandLine : public testing::TestWithParam<OptionsCase> {};

// Compares field by field, so that a failure names the option that was misread. A field added to
// Options goes unchecked until it gets a line here. In all cases of the table, help and version
// must stay at their defaults.
TEST_P(CommandLine, ReadsEveryOption) {
    const Options options = ParseOptions(GetParam().arguments);
    const Options& expected = GetParam().expected;
    EXPECT_EQ(options.catalogue, expected.catalogue);
    EXPECT_EQ(options.siteBase, expected.siteBase);
    EXPECT_EQ(options.addressesFrom, expected.addressesFrom);
    EXPECT_EQ(options.addresses, expected.addresses);
    EXPECT_EQ(options.quiet, expected.quiet);
    EXPECT_EQ(options.decimal, expected.decimal);
    EXPECT_EQ(options.runs, expected.runs);
    EXPECT_EQ(options.help, expected.help);
    EXPECT_EQ(options.version, expected.version);
}

// Builds the expected options from the fields most cases set; decimal, runs, help and version keep
// their defaults. A QString passed as {} is null, which QString compares equal to an empty one, so
// the cases do not tell the two apart.
Options Made(QString catalogue, QString siteBase, QString from, QStringList addresses,
             bool quiet = false) {
    Options options;
    options.catalogue = catalogue;
    options.siteBase = siteBase;
    options.addressesFrom = from;
    options.addresses = addresses;
    options.quiet = quiet;
    return options;
}

// The cases cover a value as the next word and a value behind "=". An inline value begins at the
// first "=", so "--catalogue=a=b.mdb" gives "a=b.mdb". A site base keeps the case it was typed in,
// and plain words become addresses in their order.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLine,
    testing::Values(OptionsCase{"Nothing", {}, {}},
                    OptionsCase{"Everything",
                                {u"--catalogue"_s, u"k.mdb"_s, u"--site-base"_s,
                                 u"http://shop.example:81/cat/"_s, u"--addresses-from"_s, u"list"_s,
                                 u"-q"_s, u"http://a/cat/x"_s, u"b"_s},
                                Made(u"k.mdb"_s, u"http://shop.example:81/cat/"_s, u"list"_s,
                                     {u"http://a/cat/x"_s, u"b"_s}, true)},
                    OptionsCase{
                        "InlineValues",
                        {u"--catalogue=a=b.mdb"_s, u"--site-base=HTTP://h/cat/"_s, u"--quiet"_s},
                        Made(u"a=b.mdb"_s, u"HTTP://h/cat/"_s, {}, {}, true)},
                    OptionsCase{"DecimalAndRuns",
                                {u"--decimal=,"_s, u"--runs"_s},
                                [] {
                                    // Made() has no parameters for these two fields, so the case
                                    // fills an Options of its own.
                                    Options options;
                                    options.decimal = u","_s;
                                    options.runs = true;
                                    return options;
                                }()},
                    // After "--" a word starting with "-" is an address; "-" alone always is one.
                    OptionsCase{"AddressesAfterTheEnd",
                                {u"-"_s, u"--"_s, u"--quiet"_s, u"-x"_s},
                                Made({}, {}, {}, {u"-"_s, u"--quiet"_s, u"-x"_s})}),
    [](const auto& info) { return std::string(info.param.label); });

struct UsageCase {
    const char* label;
    QStringList arguments;
    // The whole text of the error, including the closing hint at --help.
    const char* message;
};

void PrintTo(const UsageCase& c, std::ostream* out) {
    *out << c.label;
}

class CommandLineRefused : public testing::TestWithParam<UsageCase> {};

// An exception of another type is not caught here; GoogleTest reports it as a failure of the case.
TEST_P(CommandLineRefused, AsUsage) {
    try {
        ParseOptions(GetParam().arguments);
        // Reached when ParseOptions returns normally. Without it a command line accepted by
        // mistake would pass the test, since the checks stand in the handler.
        FAIL() << "accepted";
    } catch (const cli::Error& error) {
        EXPECT_EQ(error.Status(), int(ExitStatus::Usage));
        EXPECT_EQ(std::string(error.what()), GetParam().message);
    }
}

// A missing value and an empty one are different errors: "--catalogue" as the last word needs a
// value, while "--addresses-from=" has one that is empty and is told to name a file. The two site
// base messages contain the same fault texts as kBadScheme and kBadPath below, so both tables
// change together. In the last case each word is valid by itself; the combination is refused.
INSTANTIATE_TEST_SUITE_P(
    Usage, CommandLineRefused,
    testing::Values(
        UsageCase{"Unknown", {u"--harvest"_s}, "unknown option \"--harvest\" (see --help)"},
        UsageCase{"NoValue", {u"--catalogue"_s}, "--catalogue needs a value (see --help)"},
        UsageCase{"EmptyValue",
                  {u"--addresses-from="_s},
                  "--addresses-from needs a file name (see --help)"},
        UsageCase{"FlagWithValue", {u"--quiet=yes"_s}, "--quiet takes no value (see --help)"},
        UsageCase{"SiteBaseHttps",
                  {u"--site-base"_s, u"https://h/cat/"_s},
                  "--site-base \"https://h/cat/\" is refused: it does not start with http://; it "
                  "must be http://HOST[:PORT]/cat/ (see --help)"},
        UsageCase{"SiteBaseShop",
                  {u"--site-base=http://h/shop/"_s},
                  "--site-base \"http://h/shop/\" is refused: its path is not /cat/; it must be "
                  "http://HOST[:PORT]/cat/ (see --help)"},
        UsageCase{"DecimalTwoCharacters",
                  {u"--decimal"_s, u",,"_s},
                  "--decimal \",,\" is refused: it is not one character (see --help)"},
        UsageCase{"DecimalDigit",
                  {u"--decimal=5"_s},
                  "--decimal \"5\" is refused: a digit, a sign, an exponent's E or a blank "
                  "cannot be one (see --help)"},
        UsageCase{"RunsWithAnAddress",
                  {u"--runs"_s, u"http://h/cat/x"_s},
                  "--runs harvests nothing and takes no address (see --help)"}),
    [](const auto& info) { return std::string(info.param.label); });

struct SiteBaseCase {
    const char* base;
    const char* fault; // nullptr: accepted
};

// The bases hold slashes and colons and cannot serve as test names, so these cases are named by
// their index. This text is what tells a reader which base failed.
void PrintTo(const SiteBaseCase& c, std::ostream* out) {
    *out << c.base;
}

class SiteBaseRule : public testing::TestWithParam<SiteBaseCase> {};

// Puts the same base through both overloads of SiteBaseFault, which return null for an accepted
// base and otherwise the reason as a text.
TEST_P(SiteBaseRule, AcceptsOnlyHttpHostAndCat) {
    const char* fault = harvest::SiteBaseFault(QString::fromUtf8(GetParam().base));
    if (GetParam().fault == nullptr) {
        // The text is streamed when the check fails, which is when `fault` is not null.
        EXPECT_EQ(fault, nullptr) << fault;
    } else {
        // Ends the case when a base is wrongly accepted, as there is no text left to compare.
        ASSERT_NE(fault, nullptr);
        EXPECT_STREQ(fault, GetParam().fault);
    }
    // The build's check is the same function over narrow text.
    const char* narrow = harvest::SiteBaseFault(std::string_view(GetParam().base));
    // Compares the verdicts of the two overloads, not their texts.
    EXPECT_EQ(narrow == nullptr, fault == nullptr);
}

// The expected faults, word for word. They are compared by content, not by pointer, so they need
// not be the same objects as the ones SiteBaseFault returns.
const char* const kBadHost =
    "its host holds a character other than letters, digits, \".\", \"-\" and \"_\"";
const char* const kBadPort = "its port is not a number from 1 to 65535";
const char* const kBadPath = "its path is not /cat/";
const char* const kBadScheme = "it does not start with http://";
const char* const kBadLiteral = "its IPv6 address is not closed by \"]\" or is no IPv6 address";
const char* const kBadLiteralDigit =
    "its IPv6 address holds a character other than hex digits, \":\" and \".\"";

// Scheme and host may be in either case, but the path must be exactly "/cat/", with its closing
// slash. Ports are tried at the edges: 65535 passes, 0 and 65536 do not, nor does a colon with no
// number. What stands before the path counts as host, so a user name, a blank, a line break or a
// "?" there is a bad host character. Inside brackets, "[::g]" fails on its character, whereas
// "[1.2]" has allowed characters but forms no IPv6 address.
INSTANTIATE_TEST_SUITE_P(Bases, SiteBaseRule,
                         testing::Values(SiteBaseCase{"http://localhost:8080/cat/", nullptr},
                                         SiteBaseCase{"HTTP://Shop.Example-1.com/cat/", nullptr},
                                         SiteBaseCase{"http://127.0.0.1:65535/cat/", nullptr},
                                         SiteBaseCase{"http://a_b/cat/", nullptr},
                                         SiteBaseCase{"https://shop/cat/", kBadScheme},
                                         SiteBaseCase{"shop/cat/", kBadScheme},
                                         SiteBaseCase{"", kBadScheme},
                                         SiteBaseCase{"http:///cat/", "it names no host"},
                                         SiteBaseCase{"http://:80/cat/", "it names no host"},
                                         SiteBaseCase{"http://shop:0/cat/", kBadPort},
                                         SiteBaseCase{"http://shop:65536/cat/", kBadPort},
                                         SiteBaseCase{"http://shop:/cat/", kBadPort},
                                         SiteBaseCase{"http://shop:8080080/cat/", kBadPort},
                                         SiteBaseCase{"http://user@shop/cat/", kBadHost},
                                         SiteBaseCase{"http://sh op/cat/", kBadHost},
                                         SiteBaseCase{"http://shop\r\nX: y/cat/", kBadHost},
                                         SiteBaseCase{"http://shop?/cat/", kBadHost},
                                         SiteBaseCase{"http://shop/cat", kBadPath},
                                         SiteBaseCase{"http://shop/Cat/", kBadPath},
                                         SiteBaseCase{"http://shop/cat/index.php", kBadPath},
                                         SiteBaseCase{"http://shop/", kBadPath},
                                         SiteBaseCase{"http://shop", kBadPath},
                                         // IPv6 hosts as listing addresses write them.
                                         SiteBaseCase{"http://[::1]:8080/cat/", nullptr},
                                         SiteBaseCase{"http://[2001:db8::a:1]/cat/", nullptr},
                                         SiteBaseCase{"http://[::ffff:127.0.0.1]/cat/", nullptr},
                                         SiteBaseCase{"http://[::1/cat/", kBadLiteral},
                                         SiteBaseCase{"http://[1.2]/cat/", kBadLiteral},
                                         SiteBaseCase{"http://[::g]/cat/", kBadLiteralDigit},
                                         SiteBaseCase{"http://[::1]x/cat/", kBadHost}));

// The base built into the program has to meet the same rule as one given by --site-base. The suite
// name does not clash with the fixture's, whose cases are registered under the prefix "Bases/".
TEST(SiteBaseRule, AcceptsTheBuiltInBase) {
    EXPECT_EQ(harvest::SiteBaseFault(harvest::SiteBase()), nullptr);
    // Plain joining is enough because an accepted base ends in "/cat/".
    EXPECT_EQ(harvest::DefaultListingAddress(),
              harvest::SiteBase() + u"index.php?cPath=418209_463431");
}

// Seven lines give three addresses. The carriage return and the outer blanks go, but the blank
// inside "cPath=2 x" stays. A "#" makes a comment when it is the first character after the indent;
// further on, as in "cPath=4#top", it belongs to the address. The last line counts without a line
// end.
TEST(AddressList, SkipsBlankLinesAndCommentsAndKeepsTheOrder) {
    EXPECT_EQ(
        ParseAddressList("# shoes\n"
                         "http://a/cat/index.php?cPath=1\r\n"
                         "\n"
                         "   \t\n"
                         "\t  http://a/cat/index.php?cPath=2 x  \n"
                         "  # http://a/cat/index.php?cPath=3\n"
                         "http://a/cat/index.php?cPath=4#top"),
        (QStringList{u"http://a/cat/index.php?cPath=1"_s, u"http://a/cat/index.php?cPath=2 x"_s,
                     u"http://a/cat/index.php?cPath=4#top"_s}));
    // The byte-order mark has to go before the lines are judged, or the first line would not begin
    // with "#" and would be refused as an address. The rest is read as UTF-8.
    EXPECT_EQ(ParseAddressList("\xEF\xBB\xBF# Каталог\nhttp://a/cat/Обувь\n"),
              QStringList{u"http://a/cat/Обувь"_s});
    // A list without addresses is an empty result here, not an error.
    EXPECT_TRUE(ParseAddressList("# none\n\n").isEmpty());
}

// A line that is no http:// address is refused with its line number, before anything is fetched.
TEST(AddressList, RefusesALineThatIsNoHttpAddress) {
    for (const auto& [text, message] :
         {std::pair{"http://a/cat/1\n\nhttps://a/cat/2\n",
                    "listings:3: \"https://a/cat/2\" is not an http:// address"},
          std::pair{"# x\nshop.example.com/cat/index.php\n",
                    "listings:2: \"shop.example.com/cat/index.php\" is not an http:// address"},
          std::pair{"http://\n", "listings:1: \"http://\" is not an http:// address"}}) {
        try {
            // The second argument is the name that the message puts before the line number.
            ParseAddressList(text, u"listings"_s);
            // Records the failure without leaving the function, so the remaining texts are still
            // tried.
            ADD_FAILURE() << "accepted " << text;
        } catch (const cli::Error& error) {
            EXPECT_EQ(error.Status(), int(ExitStatus::Usage));
            EXPECT_STREQ(error.what(), message);
        }
    }
    // The scheme is recognised in capitals, and the address is kept as written.
    EXPECT_EQ(ParseAddressList("HTTP://A/cat/1\n"), QStringList{u"HTTP://A/cat/1"_s});
}

// The braces fill PageCounts by position: records, new codes, changed prices. Reordering its
// fields would swap the numbers here without a compiler error.
TEST(PageLine, CountsInWordsAndTheTimeToATenth) {
    EXPECT_EQ(Progress::PageLine(u"418209_463431"_s, {58, 3, 12}, 4.21, false),
              u"418209_463431: 58 records (3 new codes, 12 prices changed) in 4.2 s"_s);
    // One takes the singular in all three counts, and 0.04 s shows as 0.0.
    EXPECT_EQ(Progress::PageLine(u"7"_s, {1, 1, 1}, 0.04, true),
              u"7: 1 record (1 new code, 1 price changed) in 0.0 s, stopped"_s);
    // Zero takes the plural. The double nearest to 12.35 lies slightly below it, so the tenth is
    // 3, not 4.
    EXPECT_EQ(Progress::PageLine(u"7"_s, {0, 0, 0}, 12.35, false),
              u"7: 0 records (0 new codes, 0 prices changed) in 12.3 s"_s);
}

// The name is the value of cPath, wherever it stands in the query; the fragment is dropped.
TEST(PageLine, NamesAListingPageByItsPath) {
    EXPECT_EQ(Progress::PageName(u"http://s/cat/index.php?cPath=418209_463431"_s),
              u"418209_463431"_s);
    // The other parameters come behind it: the pages of one path stay apart.
    EXPECT_EQ(Progress::PageName(u"http://s/cat/index.php?sort=2&cPath=5_6#x"_s), u"5_6&sort=2"_s);
    EXPECT_EQ(Progress::PageName(u"http://s/cat/index.php?cPath=5_6&page=2"_s), u"5_6&page=2"_s);
    // A trailing "&" must not leave an empty parameter in the name.
    EXPECT_EQ(Progress::PageName(u"http://s/cat/index.php?cPath=5_6&"_s), u"5_6"_s);
    // With an empty cPath, as with none at all, the whole address serves as the name.
    EXPECT_EQ(Progress::PageName(u"http://s/cat/index.php?cPath="_s),
              u"http://s/cat/index.php?cPath="_s);
    EXPECT_EQ(Progress::PageName(u"http://s/cat/specials.php"_s), u"http://s/cat/specials.php"_s);
}

TEST(PriceHistory, ComparesCostsByValue) {
    EXPECT_FALSE(CostChanged(QVariant(12.5), QVariant(12.5)));
    // An integer and a floating-point variant of the same number are equal; the variant's type
    // does not matter.
    EXPECT_FALSE(CostChanged(QVariant(qint64(12)), QVariant(12.0)));
    EXPECT_TRUE(CostChanged(QVariant(12.5), QVariant(12.25)));
    // A missing cost differs from a known one in both directions, but two missing costs are no
    // change.
    EXPECT_TRUE(CostChanged(QVariant(), QVariant(12.5)));
    EXPECT_TRUE(CostChanged(QVariant(12.5), QVariant()));
    EXPECT_FALSE(CostChanged(QVariant(), QVariant()));
    // Text with a decimal comma is not converted to 12.5, so it counts as a change.
    EXPECT_TRUE(CostChanged(QVariant(u"12,5"_s), QVariant(12.5)));
}

// A code that is an empty blob is a code, whether the table read it when it opened or another
// program stored it meanwhile: the record stored later compares with the latest of that code.
TEST(PriceHistory, ReadsAnEmptyBlobCodeOfAnotherProgramAsItsOwnRecordsAreRead) {
    // The order of the steps is the point of the test: the first record exists before the table
    // opens, the second is stored after the table and the history were set up, and the third goes
    // through the table itself.
    test_support::TempCatalogue catalogue;
    catalogue.Exec(u"INSERT INTO katalog (CODE, cost) VALUES (X'', 1)"_s);
    store::Connection connection(catalogue.Path());
    store::Table table(connection);
    table.SetActive(true);
    PriceHistory history(table);
    catalogue.Exec(u"INSERT INTO katalog (CODE, cost) VALUES (X'', 2)"_s);
    table.Append();
    // The code is stored as empty text while the other two are empty blobs; all three have to
    // count as one code.
    table.FieldByName(u"CODE"_s).SetAsVariant(u""_s);
    table.FieldByName(u"cost"_s).SetAsVariant(2.0);
    table.Post();
    // Stored() takes a row index, and the record just posted is the last row of the table.
    history.Stored(table.RecordCount() - 1);
    const PageCounts counts = history.Take();
    EXPECT_EQ(counts.records, 1);
    EXPECT_EQ(counts.newCodes, 0);
    EXPECT_EQ(counts.pricesChanged, 0); // against the other program's 2, not the first record's 1
}

TEST(RowCount, CountsBothKindsOfRowStartAndNothingElse) {
    // The three are the first odd row, the even row, and the odd row whose text is split over two
    // literals, which the compiler joins. The heading row does not count, nor does the last piece,
    // which lacks its closing ">".
    EXPECT_EQ(harvest::CountRowStarts(
                  u"<tr class=\"productListing-odd\">x<tr class=\"productListing-even\">"
                  u"<tr class=\"productListing-heading\"><tr class=\"productListing-"
                  u"odd\"><tr class=\"productListing-odd\""_s),
              3);
    EXPECT_EQ(harvest::CountRowStarts(u""_s), 0);
}

// Which failures of a listing page are tried again, and after what pause: a refusal or a
// time-out after a growing pause, 429 and 503 after the site's Retry-After (bounded) or the same
// growing pause, nothing else.
TEST(Retry, PausesForPassingFailuresOnly) {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    const auto refused = site::SocketError::FromNumber(site::kConnectionRefused);
    const auto timedOut = site::SocketError::FromNumber(site::kConnectionTimedOut);
    // The second argument counts the earlier tries from 0, and the pause doubles with it: 2 s, 4
    // s, 8 s. For 40 the doubling would run far beyond any useful wait, so the limit applies.
    EXPECT_EQ(RetryPause(refused, 0), milliseconds(seconds(2)));
    EXPECT_EQ(RetryPause(refused, 1), milliseconds(seconds(4)));
    EXPECT_EQ(RetryPause(timedOut, 2), milliseconds(seconds(8)));
    EXPECT_EQ(RetryPause(timedOut, 40), milliseconds(kRetryPauseLimit));
    // The site's 7 s take the place of the growing pause, which would be 16 s at this count.
    EXPECT_EQ(RetryPause(site::ProtocolError("HTTP/1.1 503 Service Unavailable", 503, "7"), 3),
              milliseconds(seconds(7)));
    EXPECT_EQ(RetryPause(site::ProtocolError("HTTP/1.1 429 Too Many Requests", 429), 0),
              milliseconds(seconds(2)));
    EXPECT_EQ(RetryPause(site::ProtocolError("HTTP/1.1 429 Too Many Requests", 429, "99999"), 0),
              milliseconds(kRetryPauseLimit));
    // A Retry-After that cannot be read is treated like a missing one: the growing pause applies,
    // here 4 s.
    EXPECT_EQ(RetryPause(site::ProtocolError("HTTP/1.1 503 x", 503, "soon"), 1),
              milliseconds(seconds(4)));
    // The status decides before the header does: a 404 is not tried again even when it carries a
    // Retry-After.
    EXPECT_EQ(RetryPause(site::ProtocolError("HTTP/1.1 404 Not Found", 404, "1"), 0), std::nullopt);
    // No value means no further try. An unknown host is a socket error too, so the error number
    // matters and not just the type.
    EXPECT_EQ(RetryPause(site::SocketError::FromNumber(site::kHostNotFound), 0), std::nullopt);
    EXPECT_EQ(RetryPause(std::runtime_error("'x' is not a valid floating point value."), 0),
              std::nullopt);
}

TEST(Retry, ReadsRetryAfterAsSecondsOrAnHttpDate) {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    // The current time is passed in, so the results do not depend on the clock of the machine.
    const QDateTime now = QDateTime::fromString(u"2026-12-24T08:00:00Z"_s, Qt::ISODate);
    // Zero is a valid pause and differs from no value, which stands for an unreadable header.
    EXPECT_EQ(RetryAfterPause("0", now), milliseconds(0));
    EXPECT_EQ(RetryAfterPause(" 30 ", now), milliseconds(seconds(30)));
    // A date gives its distance from `now`: one minute and five seconds, so 65 s.
    EXPECT_EQ(RetryAfterPause("Thu, 24 Dec 2026 08:01:05 GMT", now), milliseconds(seconds(65)));
    // A date already past gives no pause rather than a negative one.
    EXPECT_EQ(RetryAfterPause("Thu, 24 Dec 2026 07:00:00 GMT", now), milliseconds(0));
    // One day ahead is 86400 s, which is cut to the limit.
    EXPECT_EQ(RetryAfterPause("Fri, 25 Dec 2026 08:00:00 GMT", now),
              milliseconds(kRetryPauseLimit));
    // Seconds are digits alone. The signs need their own check, as the usual number conversions
    // accept both "-5" and "+5".
    EXPECT_EQ(RetryAfterPause("-5", now), std::nullopt);
    EXPECT_EQ(RetryAfterPause("+5", now), std::nullopt);
    EXPECT_EQ(RetryAfterPause("later", now), std::nullopt);
}

} // namespace
