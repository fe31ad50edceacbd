#include "harvest_process.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>

namespace shop {
namespace {

// The program's path made absolute while the working folder is still the one the suite started
// in, since some cases move it: on Windows a path without a drive, as the build under Wine names
// the program ("/work/..."), is taken on the drive of the current folder.
const QString kProgram = QFileInfo(QStringLiteral(KATALOG_HARVEST)).absoluteFilePath();

} // namespace

HarvestProcess::HarvestProcess(const QStringList& arguments, const QString& directory,
                               const QStringList& settings) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"),
                       QDir(directory).filePath(QStringLiteral("no-data-home")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       QDir(directory).filePath(QStringLiteral("no-config-home")));
    // Where Windows keeps them.
    environment.insert(QStringLiteral("LOCALAPPDATA"),
                       QDir(directory).filePath(QStringLiteral("no-data-home")));
    environment.insert(QStringLiteral("APPDATA"),
                       QDir(directory).filePath(QStringLiteral("no-config-home")));
    for (const QString& setting : settings) {
        const qsizetype equals = setting.indexOf(u'=');
        if (equals < 0) {
            environment.remove(setting);
        } else {
            environment.insert(setting.left(equals), setting.mid(equals + 1));
        }
    }
    process_.setProcessEnvironment(environment);
    process_.setWorkingDirectory(directory);
    process_.setStandardInputFile(QProcess::nullDevice());
    Prepare(process_);
    process_.start(kProgram, arguments);
    if (!process_.waitForStarted(30000)) {
        throw std::runtime_error("katalog-harvest did not start");
    }
}

// Covers a test that leaves early, say by a failed ASSERT. The wait after the kill reaps the child
// before the test's folder is cleared away.
HarvestProcess::~HarvestProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(30000);
    }
}

void HarvestProcess::Kill() {
    process_.kill(); // SIGKILL; on Windows TerminateProcess
    process_.waitForFinished(30000);
}

Outcome HarvestProcess::Finish(int milliseconds) {
    process_.waitForFinished(milliseconds);
    Outcome outcome;
    outcome.exit =
        process_.state() == QProcess::NotRunning && process_.exitStatus() == QProcess::NormalExit
            ? process_.exitCode()
            : -1;
    outcome.err = ProgramText(process_.readAllStandardError());
    outcome.out = process_.readAllStandardOutput();
    return outcome;
}

Outcome RunHarvest(const QStringList& arguments, const QString& directory,
                   const QStringList& settings) {
    HarvestProcess process(arguments, directory, settings);
    return process.Finish();
}

} // namespace shop
