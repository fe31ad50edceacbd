#pragma once

// katalog-export run as a user runs it, as a child process, with its outputs read back by
// independent readers (Python's csv module and openpyxl, through read_back.py). What the systems
// do differently is in export_run_posix.cpp and export_run_windows.cpp.

#include "temp_catalogue.h"

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace export_test {

struct Result {
    int exit = -1; // -1 when a signal ended it or it did not end within a minute
    QByteArray out;
    QString err; // as ProgramText reads it
};

// A text the program wrote, its lines ended by "\n": on Windows the C runtime ends each line of
// a text stream with "\r\n".
QString ProgramText(const QByteArray& bytes);

// katalog-export's path, absolute.
const QString& ExportProgram();

Result RunExport(const QStringList& arguments, const QString& directory,
                 const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// read_back.py's JSON for its arguments. A case fails when it cannot read back. Under Wine the
// Windows build starts Debian's Python by its Linux path and takes the JSON from a file, since
// Wine hands neither its output nor its status back.
QJsonObject ReadBack(const QStringList& arguments);
// The rows of a CSV file as Python's csv module reads them.
std::vector<std::vector<QString>> CsvRows(const QString& path, char separator = ';');
// The rows of each sheet as openpyxl reads them: {"type", "value"} per cell.
QJsonObject XlsxSheet(const QString& path, int sheet = 0);

// The file at a path held as a live export holds its own, while the object lives: locked
// (flock) on POSIX systems, open on Windows. Fails the case when it cannot.
class LiveHold {
public:
    explicit LiveHold(const QString& path);
    ~LiveHold();
    LiveHold(const LiveHold&) = delete;
    LiveHold& operator=(const LiveHold&) = delete;

private:
    struct Handle; // the platform's open file
    std::unique_ptr<Handle> handle_;
};

// Runs the shell's commands in the folder, true when they succeeded: Debian's /bin/sh, which
// the Windows build under Wine starts by its Linux path as ReadBack starts Python.
bool RunShell(const QString& folder, const QString& commands);

// The system's words for a folder that is not there, as a message quotes them ("No such file
// or directory").
QString NoSuchFolderText();
// Why the export cannot see a symbolic link that the shell made here; empty where it can.
std::string LinksUnseen();

// Records enough that an export of them with their pictures is still running when its first
// files show: fewer on Windows, where under Wine the export runs slower and filling a catalogue
// with them takes a minute at the Linux build's count.
int RecordsOfALongExport();

// Why the program's locale cannot be chosen by LC_ALL in its environment here; empty where it
// can.
std::string LocaleNotSetByEnvironment();

// The place of a column in a header row, by its name.
std::size_t ColumnOf(const std::vector<QString>& header, const char* name);

// An SQL blob literal.
QString Hex(const QByteArray& bytes);
QByteArray FileBytes(const QString& path);

// A fresh catalogue in a folder of its own, where the export runs.
class Export : public testing::Test {
protected:
    void Insert(const QString& values) {
        catalogue.Exec(
            QStringLiteral("INSERT INTO katalog (CODE, foto, ext, name_tovara, cost) VALUES ") +
            values);
    }
    QString Path(const char* name) const;
    Result Run(const QStringList& arguments) const { return RunExport(arguments, catalogue.Dir()); }

    test_support::TempCatalogue catalogue;
};

} // namespace export_test
