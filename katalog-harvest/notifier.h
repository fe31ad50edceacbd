#pragma once

// --notify: a desktop notification through the session's notification service (the
// freedesktop Notifications interface, org.freedesktop.Notifications on the session bus) when a
// page brought changes or failed. Without a session bus, or without the service, it says so once
// on standard error and the harvest goes on.

#include <QString>
#include <QStringList>

namespace katalog_harvest {

class Progress;
struct PageCounts;

class Notifier {
public:
    explicit Notifier(Progress& progress) : progress_(progress) {}

    // A notification when the page brought new codes, changed prices or vanished codes.
    void Changed(const QString& address, const PageCounts& counts, const QStringList& vanished);
    void Failed(const QString& address, const QString& message);

private:
    void Send(const QString& summary, const QString& body);

    Progress& progress_;
    bool warned_ = false;
};

} // namespace katalog_harvest
