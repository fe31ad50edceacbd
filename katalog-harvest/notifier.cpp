#include "katalog-harvest/notifier.h"

#include "katalog-harvest/price_history.h"
#include "katalog-harvest/progress.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace katalog_harvest {
namespace {
constexpr int kCallTimeoutMs = 5000;
}

void Notifier::Changed(const QString& address, const PageCounts& counts,
                       const QStringList& vanished) {
    if (counts.newCodeList.isEmpty() && counts.priceChanges.isEmpty() && vanished.isEmpty()) {
        return;
    }
    Send(Progress::PageName(address) + u": "_s + QString::number(counts.newCodeList.size()) +
             u" new, "_s + QString::number(counts.priceChanges.size()) + u" prices changed, "_s +
             QString::number(vanished.size()) + u" vanished"_s,
         address);
}

void Notifier::Failed(const QString& address, const QString& message) {
    Send(Progress::PageName(address) + u": the harvest failed"_s,
         address + u"\n"_s + QString(message).replace(u"\r\n"_s, u"\n"_s));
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
    notify << u"katalog-harvest"_s << uint(0) << QString() << summary << body << QStringList()
           << QVariantMap() << int(-1);
    const QDBusMessage reply = bus.call(notify, QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage && !warned_) {
        progress_.Warning(u"no desktop notification is sent: "_s + reply.errorMessage());
        warned_ = true;
    }
}

} // namespace katalog_harvest
