#pragma once

// katalog-harvest as a user or a timer runs it: a child process with its own standard output and
// error, in a folder of the test's choosing, in the C.UTF-8 locale (a "." decimal separator), with
// XDG_DATA_HOME and XDG_CONFIG_HOME (on Windows LOCALAPPDATA and APPDATA) pointing away from the
// real home unless the test sets them.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace shop {

struct Outcome {
    int exit = -1; // the exit status, or -1 when the process did not end normally
    QString err;   // as ProgramText reads it
    QByteArray out;
};

// A text the program wrote, its lines ended by "\n": on Windows the C runtime ends each line of
// a text stream with "\r\n" (harvest_process_windows.cpp).
QString ProgramText(const QByteArray& bytes);

// A request to stop the program as the system sends one: on Linux a signal, on Windows a console's
// control event (harvest_process_posix.cpp, harvest_process_windows.cpp).
struct StopKind {
    const char* label; // for a case's name: "SIGINT", "CtrlBreak"
    const char* name;  // as the program's message names it: "SIGINT", "Ctrl+Break"
    int code;          // the signal's number, or the console event's
    int status;        // the status the program ends with
};

// Every request of the system's that a case can send to the program alone.
std::vector<StopKind> StopKinds();
// The one a scheduler or a service manager ends a program with.
StopKind EndRequest();

class HarvestProcess {
public:
    // settings: "NAME=value" to set, "NAME" to remove, over the defaults above.
    HarvestProcess(const QStringList& arguments, const QString& directory,
                   const QStringList& settings = {});
    ~HarvestProcess(); // kills a process still running
    HarvestProcess(const HarvestProcess&) = delete;
    HarvestProcess& operator=(const HarvestProcess&) = delete;

    // Sends the request to the program alone; empty when it was sent, else why it cannot be
    // here (a case skips then, with the reason).
    std::string Stop(const StopKind& kind);
    // Ends the program outright: nothing of it runs any more, as at a power loss.
    void Kill();
    // Waits for the end (a guard of a minute against a hanging test).
    Outcome Finish(int milliseconds = 60000);

private:
    // What the platform sets before the start (on Windows: a console of the program's own, which
    // a stop is sent to).
    static void Prepare(QProcess& process);

    QProcess process_;
};

Outcome RunHarvest(const QStringList& arguments, const QString& directory,
                   const QStringList& settings = {});

// The program run with a terminal (a pseudo-terminal) as its standard output and error. POSIX
// only.
struct TerminalOutcome {
    int exit = -1;
    std::string screen; // every byte written to the terminal, as the terminal got them
};
TerminalOutcome RunOnTerminal(const QStringList& arguments, const QString& directory);

} // namespace shop
