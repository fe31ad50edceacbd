#include "export_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

namespace export_test {
namespace {

// The program's path made absolute while the working folder is still the one the suite started
// in: on Windows a path without a drive, as the build under Wine names the program ("/work/..."),
// is taken on the drive of the current folder.
const QString kProgram = QFileInfo(QStringLiteral(KATALOG_EXPORT)).absoluteFilePath();

} // namespace

const QString& ExportProgram() {
    return kProgram;
}

Result RunExport(const QStringList& arguments, const QString& directory,
                 const QProcessEnvironment& environment) {
    QProcess process;
    process.setWorkingDirectory(directory);
    process.setProcessEnvironment(environment);
    process.start(ExportProgram(), arguments);
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), ProgramText(process.readAllStandardError())};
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
