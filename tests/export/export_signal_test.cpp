// katalog-export ended from outside: real signals to the program while it writes, a reader of
// its output that goes away, and what the progress bar leaves on a terminal.
//
// Standard error is a pseudo-terminal, so the program draws its bar there. A terminal that
// nobody reads holds the program at its first drawing, after the output's temporary file is
// made and before it is renamed: the signal then always comes in the middle of an export.

#include "export_run.h"
#include "spawn_child.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace export_test;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    void Reset() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }

private:
    int fd_;
};

// A pseudo-terminal in raw mode: the slave for the program's standard error, the master read
// by the test.
struct Terminal {
    Terminal() {
        int master = -1, slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
            throw std::runtime_error("no pseudo-terminal");
        }
        master_ = std::make_unique<Fd>(master);
        slave_ = std::make_unique<Fd>(slave);
        termios mode{};
        ::tcgetattr(slave, &mode);
        ::cfmakeraw(&mode);
        ::tcsetattr(slave, TCSANOW, &mode);
        ::fcntl(master, F_SETFL, O_NONBLOCK);
    }
    // Writes to the terminal until it takes no more, as a terminal nobody reads would be. The
    // terminal makes room in steps, so it is full once it has taken nothing for a while.
    void Fill() {
        Fd writer(::open(::ttyname(slave_->Get()), O_WRONLY | O_NONBLOCK | O_NOCTTY));
        const std::string block(1024, '.');
        for (int idle = 0; idle < 20;) {
            if (::write(writer.Get(), block.data(), block.size()) > 0 ||
                ::write(writer.Get(), ".", 1) > 0) {
                idle = 0;
            } else {
                ++idle;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }
    // Everything the program wrote so far.
    std::string Drain() {
        std::string bytes;
        char buffer[65536];
        ssize_t got = 0;
        while ((got = ::read(master_->Get(), buffer, sizeof buffer)) > 0) {
            bytes.append(buffer, std::size_t(got));
        }
        return bytes;
    }
    int Slave() const { return slave_->Get(); }

    std::unique_ptr<Fd> master_, slave_;
};

// The program as a child process with the given descriptors for standard output and error.
class Program {
public:
    Program(const QStringList& arguments, const QString& directory, int out, int err,
            const std::vector<std::string>& environment = {}) {
        std::vector<std::string> words{KATALOG_EXPORT};
        for (const QString& argument : arguments) {
            words.push_back(argument.toStdString());
        }
        test_support::SpawnActions actions;
        actions.ChangeDirectory(directory.toLocal8Bit().toStdString())
            .Duplicate(out, STDOUT_FILENO)
            .Duplicate(err, STDERR_FILENO);
        pid_ = test_support::SpawnChild(words, actions, environment);
    }
    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    void Signal(int signal) const { ::kill(pid_, signal); }
    // Whether the program is inside a write to its standard error (held by a full terminal).
    bool WritingToStandardError() const {
        std::ifstream syscall("/proc/" + std::to_string(pid_) + "/syscall");
        std::string number, fd;
        syscall >> number >> fd;
        return number == std::to_string(SYS_write) && fd == "0x2";
    }
    // The wait status once ended, while `pump` is called in between; -1 after a minute.
    int Wait(const std::function<void()>& pump = [] {}) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                pump();
                return status;
            }
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
};

// Names in a folder, hidden ones included.
QStringList Entries(const QString& dir) {
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

struct SignalCase {
    const char* label;
    QStringList arguments;
    // The file that shows the export under way: in the catalogue's folder, or in TMPDIR.
    const char* unfinishedPattern;
    bool inTmpDir;
};

class SignalMidExport : public Export,
                        public testing::WithParamInterface<std::tuple<SignalCase, int>> {};

TEST_P(SignalMidExport, RemovesTheUnfinishedFilesEndsTheBarsLineAndExitsWith128PlusTheSignal) {
    const auto& [c, signal] = GetParam();
    // Enough rows for the bar to be drawn before the end; each with a small picture.
    catalogue.Exec(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
        "INSERT INTO katalog (CODE, foto, ext, name_tovara, cost) "
        "SELECT printf('%06d', 100000 + i), X'FFD8FFE0', 'jpg', 'name ' || i, i * 1.5 FROM n"));
    QTemporaryDir tmp;
    const QStringList before = Entries(catalogue.Dir());
    Terminal terminal;
    terminal.Fill();
    Fd devNull(::open("/dev/null", O_WRONLY));
    Program program(c.arguments, catalogue.Dir(), devNull.Get(), terminal.Slave(),
                    {"TMPDIR=" + tmp.path().toStdString()});
    const QRegularExpression unfinished(QString::fromUtf8(c.unfinishedPattern));
    const QString watched = c.inTmpDir ? tmp.path() : catalogue.Dir();
    ASSERT_TRUE(WaitFor([&] { return !Entries(watched).filter(unfinished).isEmpty(); }))
        << Entries(watched).join(QLatin1Char(' ')).toStdString();
    // Held in its first drawing of the bar: the line is open.
    ASSERT_TRUE(WaitFor([&] { return program.WritingToStandardError(); }));

    program.Signal(signal);
    std::string shown;
    const int status = program.Wait([&] { shown += terminal.Drain(); });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    EXPECT_EQ(shown.back(), '\n') << "the bar's line is ended";
    EXPECT_EQ(Entries(tmp.path()), QStringList());
    // The engine's shared-memory index and log beside the catalogue are the store's.
    const QRegularExpression notTheEngines(QStringLiteral("^(?!katalog\\.mdb-)"));
    QStringList after = Entries(catalogue.Dir()).filter(notTheEngines);
    after.removeAll(QStringLiteral("pics"));
    EXPECT_EQ(after, before.filter(notTheEngines));
    // A picture folder holds whole pictures only, nothing hidden.
    for (const QString& name : Entries(catalogue.Dir() + QStringLiteral("/pics"))) {
        EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << name.toStdString();
        EXPECT_EQ(FileBytes(catalogue.Dir() + QStringLiteral("/pics/") + name),
                  QByteArray("\xFF\xD8\xFF\xE0"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignalMidExport,
    testing::Combine(
        testing::Values(SignalCase{"csv",
                                   {QStringLiteral("-o"), QStringLiteral("out.csv")},
                                   "^\\.out\\.csv\\.",
                                   false},
                        SignalCase{"csv_with_pictures",
                                   {QStringLiteral("--pictures"), QStringLiteral("pics"),
                                    QStringLiteral("-o"), QStringLiteral("out.csv")},
                                   "^\\.out\\.csv\\.",
                                   false},
                        SignalCase{"xlsx",
                                   {QStringLiteral("--latest"), QStringLiteral("-o"),
                                    QStringLiteral("out.xlsx")},
                                   "^\\.out\\.xlsx\\.",
                                   false},
                        // To standard output the workbook is made in a scratch file first.
                        SignalCase{"xlsx_to_standard_output",
                                   {QStringLiteral("--history"), QStringLiteral("--format"),
                                    QStringLiteral("xlsx"), QStringLiteral("-o"),
                                    QStringLiteral("-")},
                                   "^workbook\\.katalog-export\\.",
                                   true}),
        testing::Values(SIGINT, SIGTERM, SIGHUP)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).label) + "_" +
               sigabbrev_np(std::get<1>(info.param));
    });

// A reader that goes away (`| head`) ends the export at once and quietly; the bar's line is
// ended on the terminal all the same.
TEST_F(Export, AClosedPipeEndsTheExportQuietly) {
    catalogue.Exec(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
        "INSERT INTO katalog (CODE, name_tovara, cost) SELECT i, 'name ' || i, i FROM n"));
    for (const bool terminalShown : {false, true}) {
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        Fd reader(pipeEnds[0]), writer(pipeEnds[1]);
        reader.Reset();
        QTemporaryDir errDir;
        Fd errFile(::open((errDir.path() + QStringLiteral("/err")).toLocal8Bit().constData(),
                          O_WRONLY | O_CREAT, 0644));
        Terminal terminal;
        Program program({QStringLiteral("-o"), QStringLiteral("-")}, catalogue.Dir(), writer.Get(),
                        terminalShown ? terminal.Slave() : errFile.Get());
        writer.Reset();
        std::string shown;
        const int status = program.Wait([&] { shown += terminal.Drain(); });
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 141);
        if (terminalShown) {
            ASSERT_FALSE(shown.empty());
            EXPECT_EQ(shown.back(), '\n') << shown;
            EXPECT_EQ(shown.find("katalog-export:"), std::string::npos) << shown;
        } else {
            EXPECT_EQ(FileBytes(errDir.path() + QStringLiteral("/err")), QByteArray());
        }
    }
}

// What the bar says at its end: 100% of the rows, also when fewer rows than records come out,
// and the phases that have no count of their own.
struct BarCase {
    const char* label;
    QStringList arguments;
    std::vector<const char*> shown; // in this order on the terminal
};

class BarOnATerminal : public Export, public testing::WithParamInterface<BarCase> {};

TEST_P(BarOnATerminal, EndsAtAHundredPercentAndNamesItsPhases) {
    const BarCase& c = GetParam();
    // 5,000 records of 2,000 codes: --latest gives 2,000 rows.
    catalogue.Exec(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
        "INSERT INTO katalog (CODE, name_tovara, cost) SELECT i % 2000, 'name ' || i, i FROM n"));
    Terminal terminal;
    Fd devNull(::open("/dev/null", O_WRONLY));
    Program program(c.arguments, catalogue.Dir(), devNull.Get(), terminal.Slave());
    std::string shown;
    const int status = program.Wait([&] { shown += terminal.Drain(); });
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << shown;
    std::size_t at = 0;
    for (const char* text : c.shown) {
        const std::size_t found = shown.find(text, at);
        ASSERT_NE(found, std::string::npos) << text << " after " << at << " in " << shown;
        at = found;
    }
    // The last drawing is the whole bar, and the line is ended.
    const std::string last = shown.substr(shown.rfind('\r') + 1);
    EXPECT_TRUE(last.starts_with("[" + std::string(40, '#') + "] 100%")) << last;
    EXPECT_TRUE(last.ends_with("\n")) << last;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BarOnATerminal,
    testing::Values(
        BarCase{"records", {QStringLiteral("-o"), QStringLiteral("out.csv")}, {"5000 records"}},
        BarCase{"latest",
                {QStringLiteral("--latest"), QStringLiteral("-o"), QStringLiteral("out.csv")},
                {"finding the last record of each code", "] 100%  2000 records"}},
        BarCase{"xlsx",
                {QStringLiteral("-o"), QStringLiteral("out.xlsx")},
                {"] 100%  5000 records", "writing the workbook"}},
        BarCase{"history_xlsx",
                {QStringLiteral("--history"), QStringLiteral("-o"), QStringLiteral("out.xlsx")},
                {"] 100%  5000 records", "writing the workbook"}}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
