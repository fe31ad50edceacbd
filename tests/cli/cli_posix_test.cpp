// The parts of the command-line library that only POSIX systems have in this form: the progress
// line on a pseudo-terminal and the stop signals.

#include "cli/progress_line.h"
#include "cli/stop_signals.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace cli {
namespace {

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
