/*
 * Builds this process's owner text and judges a stored one by asking the system for the same facts
 * again. The text is split at single spaces, so it must give exactly three parts.
 */
#include "store/detail/run_owner.h"

#include "store/detail/platform.h"

#include <QStringList>

namespace store::detail {

QString ThisRunOwner() {
    const QString boot = BootId();
    const QString pid = ThisProcessId();
    const std::optional<QString> start = pid.isEmpty() ? std::nullopt : ProcessStartTime(pid);
    if (boot.isEmpty() || !start || start->isEmpty()) {
        return {};
    }
    return boot + u' ' + pid + u' ' + *start;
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
    const std::optional<QString> start = ProcessStartTime(parts[1]);
    if (!start) {
        return OwnerState::Unknown;
    }
    // A process with no start time to tell is unknown, but one whose start time differs from the
    // stored text is another process under a reused id.
    return *start == parts[2] ? OwnerState::Alive : OwnerState::Dead;
}

} // namespace store::detail
