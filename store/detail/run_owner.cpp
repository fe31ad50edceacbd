#include "store/detail/run_owner.h"

#include <QFile>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace store::detail {
namespace {

QByteArray ReadSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.read(4096);
}

QString BootId() {
    return QString::fromLatin1(ReadSmallFile(u"/proc/sys/kernel/random/boot_id"_s).trimmed());
}

// The start time of a process (field 22 of its stat, in clock ticks since boot); empty when no
// such process exists or it has ended and waits to be reaped (a zombie, state Z). The command
// name (field 2) may hold spaces and parentheses: the fields after it are counted from its last
// ')'.
QString StartTime(const QString& pid) {
    const QByteArray stat = ReadSmallFile(u"/proc/"_s + pid + u"/stat"_s);
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0) {
        return {};
    }
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    // fields[0] is field 3 (the state): field 22 is fields[19].
    constexpr qsizetype kStartField = 19;
    if (fields.size() <= kStartField || fields[0] == "Z") {
        return {};
    }
    return QString::fromLatin1(fields[kStartField]);
}

} // namespace

QString ThisRunOwner() {
    const QString boot = BootId();
    const QString start = StartTime(u"self"_s);
    const QByteArray self = ReadSmallFile(u"/proc/self/stat"_s);
    const qsizetype space = self.indexOf(' ');
    if (boot.isEmpty() || start.isEmpty() || space <= 0) {
        return {};
    }
    return boot + u' ' + QString::fromLatin1(self.left(space)) + u' ' + start;
}

OwnerState StateOfRunOwner(const QString& owner) {
    const QStringList parts = owner.split(u' ');
    const QString boot = BootId();
    if (parts.size() != 3 || boot.isEmpty()) {
        return OwnerState::Unknown;
    }
    if (parts[0] != boot) {
        return OwnerState::Dead; // the machine started again since
    }
    bool number = false;
    parts[1].toLongLong(&number);
    if (!number) {
        return OwnerState::Unknown;
    }
    return StartTime(parts[1]) == parts[2] ? OwnerState::Alive : OwnerState::Dead;
}

} // namespace store::detail
