/*
 * Sends a notification as a blocking call on the session bus and reports trouble as a Progress
 * warning, at most once per Notifier since both failure paths share warned_, while later calls
 * still try to send.
 */
#include "katalog-harvest/notifier.h"
#include "katalog-harvest/progress.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace katalog_harvest {
namespace {
// Bounds how long a service that does not answer can hold up the harvest, for each notification.
constexpr int kCallTimeoutMs = 5000;
}

void Notifier::Send(const QString& summary, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (!warned_) {
            progress_.Warning(u"no session bus, so no desktop notification is sent"_s);
            warned_ = true;
        }
        return;
    }
    QDBusMessage notify = QDBusMessage::createMethodCall(
        u"org.freedesktop.Notifications"_s, u"/org/freedesktop/Notifications"_s,
        u"org.freedesktop.Notifications"_s, u"Notify"_s);
    // D-Bus derives the call's signature from these C++ types, so the explicit uint and int matter
    // as much as the order. The 0 replaces no earlier notification, and -1 leaves the expiry to
    // the service.
    notify << u"katalog-harvest"_s << uint(0) << QString() << summary << body << QStringList()
           << QVariantMap() << int(-1);
    const QDBusMessage reply = bus.call(notify, QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage && !warned_) {
        progress_.Warning(u"no desktop notification is sent: "_s + reply.errorMessage());
        warned_ = true;
    }
}

} // namespace katalog_harvest
