#pragma once

// katalog-export run as a user runs it, as a child process, with its outputs read back by
// independent readers (Python's csv module and openpyxl, through read_back.py).

#include "temp_catalogue.h"

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace export_test {

struct Result {
    int exit = -1; // -1 when a signal ended it or it did not end within a minute
    QByteArray out;
    QString err;
};

Result RunExport(const QStringList& arguments, const QString& directory,
                 const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// read_back.py's JSON for its arguments.
QJsonObject ReadBack(const QStringList& arguments);
// The rows of a CSV file as Python's csv module reads them.
std::vector<std::vector<QString>> CsvRows(const QString& path, char separator = ';');
// The rows of each sheet as openpyxl reads them: {"type", "value"} per cell.
QJsonObject XlsxSheet(const QString& path, int sheet = 0);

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
