#include "catalogue_files.h"
#include "cli/catalogue_check.h"
#include "cli/error.h"
#include "cli/options.h"
#include "cli/progress_line.h"
#include "cli/stop_signals.h"
#include "temp_catalogue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace cli {
namespace {

// The parser against a small table: what each option and operand became, or the usage error.
struct Parsed {
    std::string seen; // "--name=value" and "[operand]" in order
    bool loud = false;
};

constexpr Entry<Parsed> kTable[] = {
    {{"-l", "--loud", nullptr, "a flag"}, [](Parsed& p, const std::string&) { p.loud = true; }},
    {{nullptr, "--file", "FILE", "a value"},
     [](Parsed& p, const std::string& value) { p.seen += "--file=" + value + " "; }},
};

struct ParseCase {
    const char* label;
    std::vector<std::string> arguments;
    bool takesOperands;
    const char* seen;  // when parsed
    const char* error; // the usage error's message, when refused
};

void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << c.label;
}

class Parsing : public testing::TestWithParam<ParseCase> {};

TEST_P(Parsing, GivesEachOptionItsValueOrRefusesWithTheSharedMessage) {
    const ParseCase& c = GetParam();
    Parsed parsed;
    OperandSink operand;
    if (c.takesOperands) {
        operand = [&parsed](const std::string& word) { parsed.seen += "[" + word + "] "; };
    }
    try {
        ParseInto<Parsed>(kTable, c.arguments, parsed, operand);
        EXPECT_EQ(c.error, nullptr) << "parsed: " << parsed.seen;
        EXPECT_EQ(parsed.seen, c.seen);
    } catch (const Error& error) {
        ASSERT_NE(c.error, nullptr) << error.what();
        EXPECT_EQ(error.Status(), status::kUsage);
        EXPECT_EQ(std::string(error.what()), std::string(c.error) + " (see --help)");
    }
}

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
    EXPECT_EQ(OptionLines(table, 20), "  -q, --quiet       print failures only\n"
                                      "  --catalogue FILE  the catalogue\n"
                                      "                    to read\n"
                                      "  --a-very-long-name VALUE one space behind\n");
}

// A pseudo-terminal of a given width, its master read by the test.
class Terminal {
public:
    explicit Terminal(unsigned short columns) {
        winsize size{};
        size.ws_col = columns;
        size.ws_row = 24;
        if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
            throw std::runtime_error("no pseudo-terminal");
        }
        termios mode{};
        ::tcgetattr(slave_, &mode);
        ::cfmakeraw(&mode);
        ::tcsetattr(slave_, TCSANOW, &mode);
        ::fcntl(master_, F_SETFL, O_NONBLOCK);
        out_ = ::fdopen(::dup(slave_), "w");
    }
    ~Terminal() {
        std::fclose(out_);
        ::close(slave_);
        ::close(master_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    std::FILE* Out() const { return out_; }
    std::string Drain() const {
        std::string shown;
        char buffer[4096];
        for (ssize_t got; (got = ::read(master_, buffer, sizeof buffer)) > 0;) {
            shown.append(buffer, std::size_t(got));
        }
        return shown;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::FILE* out_ = nullptr;
};

// Sets TERM while it lives.
class TermVariable {
public:
    explicit TermVariable(const char* value) {
        if (const char* before = std::getenv("TERM")) {
            before_ = before;
        }
        ::setenv("TERM", value, 1);
    }
    ~TermVariable() {
        if (before_.empty()) {
            ::unsetenv("TERM");
        } else {
            ::setenv("TERM", before_.c_str(), 1);
        }
    }
    TermVariable(const TermVariable&) = delete;
    TermVariable& operator=(const TermVariable&) = delete;

private:
    std::string before_;
};

struct LineCase {
    const char* label;
    const char* term;
    unsigned short columns; // 0: the terminal tells no width
    const char* shown;      // what the terminal gets for: Draw(long), Draw(short), Clear(), End()
};

void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.label;
}

class Line : public testing::TestWithParam<LineCase> {};

TEST_P(Line, FitsTheWidthAndClearsAsTheTerminalCan) {
    const LineCase& c = GetParam();
    const TermVariable term(c.term);
    const Terminal terminal(c.columns);
    ProgressLine line(terminal.Out());
    line.Draw("[####] 12 of 300 rows");
    line.Draw("[#] \xD0\xB6\xD0\xB6");
    line.Clear();
    line.Draw("ok");
    line.End();
    EXPECT_EQ(terminal.Drain(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, Line,
    testing::Values(
        LineCase{"wide", "xterm", 80,
                 "\r[####] 12 of 300 rows\x1b[K\r[#] \xD0\xB6\xD0\xB6\x1b[K\r\x1b[K\rok\x1b[K\n"},
        // One column is left free: some terminals wrap once the last one is written.
        LineCase{"narrow", "xterm", 7,
                 "\r[####]\x1b[K\r[#] \xD0\xB6\xD0\xB6\x1b[K\r\x1b[K\rok\x1b[K\n"},
        // Characters are counted, not bytes, and never cut in half.
        LineCase{"narrower", "xterm", 6, "\r[####\x1b[K\r[#] \xD0\xB6\x1b[K\r\x1b[K\rok\x1b[K\n"},
        LineCase{"width_unknown", "xterm", 0,
                 "\r[####] 12 of 300 rows\x1b[K\r[#] \xD0\xB6\xD0\xB6\x1b[K\r\x1b[K\rok\x1b[K\n"},
        // No VT sequences: spaces cover what a longer drawing left.
        LineCase{"dumb", "dumb", 80,
                 "\r[####] 12 of 300 rows\r[#] \xD0\xB6\xD0\xB6               \r      "
                 "\r\rok\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// The check of a catalogue file, on real files: each fault with its status and message.
struct CheckCase {
    const char* label;
    void (*make)(const QString& path); // makes what lies at the path
    CatalogueUse use;
    int status;          // 0: accepted
    const char* message; // PATH stands for the path
};

void PrintTo(const CheckCase& c, std::ostream* out) {
    *out << c.label;
}

class Check : public testing::TestWithParam<CheckCase> {};

TEST_P(Check, RefusesEachFaultWithItsStatusAndLeavesTheFileAsItWas) {
    const CheckCase& c = GetParam();
    const test_support::TempCatalogue catalogue;
    const QString path = QDir(catalogue.Dir()).filePath(QStringLiteral("other.mdb"));
    c.make(path);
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
        message.replace(message.find("PATH"), 4, name);
        EXPECT_EQ(std::string(error.what()), message);
    }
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

namespace cli {
namespace {

// Each stop signal in a child of its own: the flags it leaves, and what a second one does.
class Stopped : public testing::TestWithParam<int> {};

TEST_P(Stopped, SetsTheFlagsOnceAndLeavesASecondSignalToItsDefault) {
    const int signal = GetParam();
    EXPECT_EXIT(
        {
            const StopSignals signals;
            std::raise(signal);
            const bool flagged = StopSignals::Stop().Requested() &&
                                 StopSignals::Status() == 128 + signal &&
                                 StopSignals::Name() == "SIG" + std::string(sigabbrev_np(signal));
            // Another kind only notes itself; the first stays the one told.
            std::raise(signal == SIGINT ? SIGTERM : SIGINT);
            if (!flagged || StopSignals::Status() != 128 + signal) {
                std::_Exit(1);
            }
            std::raise(signal); // its default now: the program ends by the signal
            std::_Exit(2);
        },
        testing::KilledBySignal(signal), "");
}

TEST_P(Stopped, GivesASecondSignalToTheProgramsHook) {
    const int signal = GetParam();
    EXPECT_EXIT(
        {
            const StopSignals signals({.resumeCalls = false,
                                       .first = [] { (void)!::write(STDERR_FILENO, "first ", 6); },
                                       .again = [] { ::_exit(StopSignals::Status()); }});
            std::raise(signal);
            std::raise(SIGHUP);
            std::_Exit(1);
        },
        testing::ExitedWithCode(128 + signal), "^first $");
}

INSTANTIATE_TEST_SUITE_P(Signals, Stopped, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST(StopSignals, GiveTheHandlingBeforeBackWhenTheyGo) {
    struct sigaction before {};
    ::sigaction(SIGTERM, nullptr, &before);
    {
        const StopSignals signals;
        struct sigaction during {};
        ::sigaction(SIGTERM, nullptr, &during);
        EXPECT_NE(during.sa_handler, before.sa_handler);
    }
    struct sigaction after {};
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

} // namespace
} // namespace cli
