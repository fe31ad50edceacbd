// The export's suite on POSIX systems: Python started as a child process, a live export's mark
// as the program makes it.

#include "export_run.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace export_test {

QString ProgramText(const QByteArray& bytes) {
    return QString::fromUtf8(bytes);
}

QJsonObject ReadBack(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(PYTHON3), QStringList{QStringLiteral(READ_BACK)} + arguments);
    process.waitForFinished(60000);
    const QByteArray json = process.readAllStandardOutput();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // Output that is not a JSON object gives an empty one, so a failed reader shows as missing
    // keys.
    return QJsonDocument::fromJson(json).object();
}

std::string LocaleNotSetByEnvironment() {
    return {};
}

int RecordsOfALongExport() {
    return 20000;
}

QString NoSuchFolderText() {
    return QString::fromLocal8Bit(std::strerror(ENOENT));
}

std::string LinksUnseen() {
    return {};
}

bool RunShell(const QString& folder, const QString& commands) {
    // The folder stands in single quotes, so its path must hold none.
    return QProcess::execute(
               QStringLiteral("/bin/sh"),
               {QStringLiteral("-c"), QStringLiteral("cd '%1' && %2").arg(folder, commands)}) == 0;
}

struct LiveHold::Handle {
    int fd = -1;
};

LiveHold::LiveHold(const QString& path) : handle_(std::make_unique<Handle>()) {
    // O_CLOEXEC keeps the descriptor from programs the test starts: one that inherited it would
    // hold the lock past this object's life.
    handle_->fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(handle_->fd, 0) << path.toStdString();
    // LOCK_NB fails the case at once, instead of waiting, when another open file holds the lock.
    EXPECT_EQ(::flock(handle_->fd, LOCK_EX | LOCK_NB), 0) << path.toStdString();
}

LiveHold::~LiveHold() {
    // Still -1 when the open failed, as the constructor's checks do not stop the case. Closing the
    // only descriptor gives up the lock.
    if (handle_->fd >= 0) {
        ::close(handle_->fd);
    }
}

} // namespace export_test
