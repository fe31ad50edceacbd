#include "harvest_process.h"

#include <QDir>
#include <csignal>
#include <stdexcept>

namespace shop {

HarvestProcess::HarvestProcess(const QStringList& arguments, const QString& directory,
                               const QString& dataHome) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"),
                       dataHome.isEmpty() ? QDir(directory).filePath(QStringLiteral("no-data-home"))
                                          : dataHome);
    process_.setProcessEnvironment(environment);
    process_.setWorkingDirectory(directory);
    process_.setStandardInputFile(QProcess::nullDevice());
    process_.start(QStringLiteral(KATALOG_HARVEST), arguments);
    if (!process_.waitForStarted(30000)) {
        throw std::runtime_error("katalog-harvest did not start");
    }
}

HarvestProcess::~HarvestProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(30000);
    }
}

void HarvestProcess::Signal(int signal) {
    ::kill(pid_t(process_.processId()), signal);
}

Outcome HarvestProcess::Finish(int milliseconds) {
    process_.waitForFinished(milliseconds);
    Outcome outcome;
    outcome.exit =
        process_.state() == QProcess::NotRunning && process_.exitStatus() == QProcess::NormalExit
            ? process_.exitCode()
            : -1;
    outcome.err = QString::fromUtf8(process_.readAllStandardError());
    outcome.out = process_.readAllStandardOutput();
    return outcome;
}

Outcome RunHarvest(const QStringList& arguments, const QString& directory,
                   const QString& dataHome) {
    HarvestProcess process(arguments, directory, dataHome);
    return process.Finish();
}

} // namespace shop
