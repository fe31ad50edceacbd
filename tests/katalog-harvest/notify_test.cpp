// katalog-harvest --notify against a real session bus: a dbus-daemon of the test's own, and a
// small listener on the freedesktop Notifications interface that records what it is sent.

#include "harvest_process.h"
#include "scripted_peer.h"
#include "shop.h"
#include "temp_catalogue.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <memory>

// Runs katalog-harvest as a child process with --notify and checks which desktop notifications it
// sends. The test process itself plays the notification service: SetUp starts a private bus,
// claims the service's name there and exports the listener, and RunServing then gives the bus
// address to the child. While the child runs, RunServing keeps this process's event loop turning,
// so that each call reaches the listener, whose record the first test compares. The second test
// gives the child an address where no bus answers.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

using namespace Qt::StringLiterals;

namespace {

// What a notification service does, as far as the test needs: it takes each notification and
// keeps its application name, summary and body.
class NotificationListener : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QStringList received;

public Q_SLOTS:
    // The parameter types make up the D-Bus signature, susssasa{sv}i, that callers of this
    // interface use, so the unused ones must stay.
    uint Notify(const QString& app, uint, const QString&, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap&, int) {
        received.append(app + u" | "_s + summary + u" | "_s + body);
        // The new count serves as the notification's id: 1 for the first, and so never 0, which
        // the interface does not allow as an id.
        return uint(received.size());
    }
    QStringList GetCapabilities() { return {u"body"_s}; }
};

// katalog-harvest run to its end while this process answers on the bus.
shop::Outcome RunServing(const QStringList& arguments, const QString& folder,
                         const QString& busAddress) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
    // Keeps the settings of the account that runs the suite out of the child's run.
    environment.insert(u"XDG_CONFIG_HOME"_s, folder + u"/no-config"_s);
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, busAddress);
    environment.remove(u"DISPLAY"_s);
    process.setProcessEnvironment(environment);
    process.start(QString::fromUtf8(KATALOG_HARVEST), arguments);
    process.waitForStarted(30000);
    // Calls from the bus are delivered by processEvents; a single long wait would leave the
    // child's Notify unanswered. 6000 turns of at most 10 ms bound the wait to about a minute.
    for (int i = 0; i < 6000 && process.state() != QProcess::NotRunning; ++i) {
        QCoreApplication::processEvents();
        process.waitForFinished(10);
    }
    shop::Outcome outcome;
    // -1 marks a child still running at the limit; the destructor of process then kills it.
    outcome.exit = process.state() == QProcess::NotRunning ? process.exitCode() : -1;
    outcome.err = QString::fromUtf8(process.readAllStandardError());
    outcome.out = process.readAllStandardOutput();
    return outcome;
}

class Notify : public testing::Test {
protected:
    void SetUp() override {
        // Unforked, the daemon stays this QProcess's own child, so TearDown's kill reaches it. It
        // prints its address on standard output, where SetUp reads it.
        daemon.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
        if (!daemon.waitForStarted(10000)) {
            GTEST_SKIP() << "dbus-daemon is not installed: no session bus to work on";
        }
        ASSERT_TRUE(daemon.waitForReadyRead(10000));
        address = QString::fromUtf8(daemon.readLine().trimmed());
        bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, u"notifications"_s));
        ASSERT_TRUE(bus->isConnected()) << bus->lastError().message().toStdString();
        ASSERT_TRUE(bus->registerService(u"org.freedesktop.Notifications"_s));
        ASSERT_TRUE(bus->registerObject(u"/org/freedesktop/Notifications"_s, &listener,
                                        QDBusConnection::ExportAllSlots));
    }
    void TearDown() override {
        // TearDown also runs after a skipped or failed SetUp, when there may be no connection yet.
        if (bus) {
            // Our reference goes first, since the connection closes only once no QDBusConnection
            // refers to it.
            bus.reset();
            // The name must be freed: connectToBus returns an existing connection of the same
            // name, so the next test would get one to a daemon already killed.
            QDBusConnection::disconnectFromBus(u"notifications"_s);
        }
        daemon.kill();
        daemon.waitForFinished(10000);
    }

    QProcess daemon;
    QString address;
    std::unique_ptr<QDBusConnection> bus;
    NotificationListener listener;
    peer::ScriptedPeer server;
    // Built from server, so it must be declared after it.
    shop::Shop site{server};
    test_support::TempCatalogue catalogue;
};

// A page that brought changes and a page that failed each give one notification; a page that
// changed nothing gives none.
TEST_F(Notify, SendsANotificationForChangesAndForAFailure) {
    const QString a = site.AddPage(u"1"_s, shop::MakeItems(0, 2));
    const QString gone = site.Address(u"404"_s);
    const QStringList arguments{u"--catalogue"_s, catalogue.Path(), u"--site-base"_s,
                                site.SiteBase(), u"--notify"_s};
    shop::Outcome outcome = RunServing(arguments + QStringList{a, gone}, catalogue.Dir(), address);
    EXPECT_EQ(outcome.exit, 1) << outcome.err.toStdString();
    EXPECT_FALSE(outcome.err.contains(u"warning"_s)) << outcome.err.toStdString();
    EXPECT_EQ(listener.received,
              (QStringList{u"katalog-harvest | 1: 2 new, 0 prices changed, 0 vanished | "_s + a,
                           u"katalog-harvest | 404: the harvest failed | "_s + gone +
                               u"\nHTTP/1.1 404 Not Found."_s}));
    // Without this the first run's two entries would still be there and the check for none would
    // fail.
    listener.received.clear();
    outcome = RunServing(arguments + QStringList{a}, catalogue.Dir(), address);
    EXPECT_EQ(outcome.exit, 0) << outcome.err.toStdString();
    EXPECT_TRUE(listener.received.isEmpty()) << listener.received.join(u'\n').toStdString();
}

// Without a session bus the program says so once, however many pages want a notification, and
// harvests as before.
TEST_F(Notify, WithoutASessionBusSaysSoOnceAndGoesOn) {
    const QString a = site.AddPage(u"1"_s, shop::MakeItems(0, 2));
    const QString gone = site.Address(u"404"_s);
    const shop::Outcome outcome =
        RunServing({u"--catalogue"_s, catalogue.Path(), u"--site-base"_s, site.SiteBase(),
                    u"--notify"_s, u"--quiet"_s, a, gone},
                   catalogue.Dir(), u"unix:path="_s + catalogue.Dir() + u"/no-bus"_s);
    EXPECT_EQ(outcome.exit, 1) << outcome.err.toStdString();
    // Both pages would notify, one for 2 new codes and one for its failure, so a count of 1 shows
    // that the message is not repeated.
    EXPECT_EQ(outcome.err.count(u"no session bus"_s), 1) << outcome.err.toStdString();
    EXPECT_EQ(catalogue.Count(), 2);
}

} // namespace

int main(int argc, char** argv) {
    // Must exist before the tests run, since RunServing's event processing depends on it.
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "notify_test.moc"
