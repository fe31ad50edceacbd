// What the program's suite does to it on POSIX systems: a signal, a pseudo-terminal.

#include "harvest_process.h"

#include <QDir>
#include <cerrno>
#include <csignal>
#include <pty.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace shop {

QString ProgramText(const QByteArray& bytes) {
    return QString::fromUtf8(bytes);
}

// The expected status is 128 plus the signal's number, so SIGINT (2) gives 130 and SIGTERM (15)
// gives 143.
std::vector<StopKind> StopKinds() {
    return {{"SIGINT", "SIGINT", SIGINT, 128 + SIGINT},
            {"SIGTERM", "SIGTERM", SIGTERM, 128 + SIGTERM},
            {"SIGHUP", "SIGHUP", SIGHUP, 128 + SIGHUP}};
}

StopKind EndRequest() {
    return {"SIGTERM", "SIGTERM", SIGTERM, 128 + SIGTERM};
}

void HarvestProcess::Prepare(QProcess&) {}

// The signal goes to the one process id, so nothing needs preparing before the start, and the
// empty result means that no case skips here.
std::string HarvestProcess::Stop(const StopKind& kind) {
    ::kill(pid_t(process_.processId()), kind.code);
    return {};
}

TerminalOutcome RunOnTerminal(const QStringList& arguments, const QString& directory) {
    // Everything the child needs is made before the fork: a process with threads may call
    // nothing but async-signal-safe functions between fork and exec.
    std::vector<std::string> words{KATALOG_HARVEST};
    for (const QString& argument : arguments) {
        words.push_back(argument.toStdString());
    }
    // These settings repeat those of HarvestProcess's constructor, since this path does not go
    // through QProcess; keep the two in step.
    std::vector<std::string> settings;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"),
                       QDir(directory).filePath(QStringLiteral("no-data-home")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       QDir(directory).filePath(QStringLiteral("no-config-home")));
    for (const QString& setting : environment.toStringList()) {
        settings.push_back(setting.toStdString());
    }
    // The pointers lead into the strings of words and settings, so neither vector may change from
    // here to the exec. execve needs a null pointer at the end of both arrays.
    std::vector<char*> argv, envp;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    for (std::string& setting : settings) {
        envp.push_back(setting.data());
    }
    envp.push_back(nullptr);
    const std::string folder = directory.toStdString();

    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0) {
        throw std::runtime_error("cannot make a terminal");
    }
    if (pid == 0) {
        // If the folder change or the exec fails, the child leaves with 127, which the caller sees
        // as the exit status.
        if (::chdir(folder.c_str()) == 0) {
            ::execve(argv[0], argv.data(), envp.data());
        }
        ::_exit(127);
    }
    TerminalOutcome outcome;
    char buffer[4096];
    // Read to the end before waiting: a child blocked on a full terminal buffer would never exit,
    // and waitpid would hang.
    for (;;) {
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got > 0) {
            outcome.screen.append(buffer, std::size_t(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break; // EIO once the child has closed its side
        }
    }
    ::close(terminal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and gives -1, as in Finish.
    outcome.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

} // namespace shop
