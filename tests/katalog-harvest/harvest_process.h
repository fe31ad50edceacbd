#pragma once

// katalog-harvest as a user or a timer runs it: a child process with its own standard output and
// error, in a folder of the test's choosing, in the C.UTF-8 locale (a "." decimal separator), with
// XDG_DATA_HOME and XDG_CONFIG_HOME pointing away from the real home unless the test sets them.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <string>

namespace shop {

struct Outcome {
    int exit = -1; // the exit status, or -1 when the process did not end normally
    QString err;
    QByteArray out;
};

class HarvestProcess {
public:
    // settings: "NAME=value" to set, "NAME" to remove, over the defaults above.
    HarvestProcess(const QStringList& arguments, const QString& directory,
                   const QStringList& settings = {});
    ~HarvestProcess(); // kills a process still running
    HarvestProcess(const HarvestProcess&) = delete;
    HarvestProcess& operator=(const HarvestProcess&) = delete;

    // POSIX only (harvest_process_posix.cpp), as is RunOnTerminal.
    void Signal(int signal);
    // Waits for the end (a guard of a minute against a hanging test).
    Outcome Finish(int milliseconds = 60000);

private:
    QProcess process_;
};

Outcome RunHarvest(const QStringList& arguments, const QString& directory,
                   const QStringList& settings = {});

// The program run with a terminal (a pseudo-terminal) as its standard output and error.
struct TerminalOutcome {
    int exit = -1;
    std::string screen; // every byte written to the terminal, as the terminal got them
};
TerminalOutcome RunOnTerminal(const QStringList& arguments, const QString& directory);

} // namespace shop
