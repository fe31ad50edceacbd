/*
 * Runs katalog-export and the Python reader as child processes, waiting up to a minute for each,
 * and turns what they print into values that tests compare. CsvRows and XlsxSheet both go through
 * ReadBack, which parses the reader's JSON. The lookups here record a failure or give an empty
 * value instead of stopping the test.
 */
#include "export_run.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

namespace export_test {

Result RunExport(const QStringList& arguments, const QString& directory,
                 const QProcessEnvironment& environment) {
    QProcess process;
    process.setWorkingDirectory(directory);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KATALOG_EXPORT), arguments);
    process.waitForFinished(60000);
    // An exit code has meaning only after a normal exit, so a run ended by a signal gives -1,
    // which no normal exit yields.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), QString::fromUtf8(process.readAllStandardError())};
}

QJsonObject ReadBack(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(PYTHON3), QStringList{QStringLiteral(READ_BACK)} + arguments);
    process.waitForFinished(60000);
    const QByteArray json = process.readAllStandardOutput();
    // This check does not stop the test: output that is not JSON parses to a null document, and
    // the caller gets an empty object.
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(json).object();
}

std::vector<std::vector<QString>> CsvRows(const QString& path, char separator) {
    const QJsonObject result =
        ReadBack({QStringLiteral("csv"), path, QString(QLatin1Char(separator))});
    std::vector<std::vector<QString>> rows;
    for (const QJsonValue& row : result[QStringLiteral("rows")].toArray()) {
        std::vector<QString> fields;
        for (const QJsonValue& field : row.toArray()) {
            fields.push_back(field.toString());
        }
        rows.push_back(fields);
    }
    return rows;
}

QJsonObject XlsxSheet(const QString& path, int sheet) {
    return ReadBack({QStringLiteral("xlsx"), path})[QStringLiteral("sheets")][sheet].toObject();
}

std::size_t ColumnOf(const std::vector<QString>& header, const char* name) {
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (header[i] == QString::fromUtf8(name)) {
            return i;
        }
    }
    ADD_FAILURE() << "no column " << name;
    // One past the last index, with the failure already recorded.
    return header.size();
}

QString Hex(const QByteArray& bytes) {
    return QStringLiteral("X'") + QString::fromLatin1(bytes.toHex()) + QLatin1Char('\'');
}

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    // A missing file and an empty one both give empty bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString Export::Path(const char* name) const {
    return QDir(catalogue.Dir()).filePath(QString::fromUtf8(name));
}

} // namespace export_test
