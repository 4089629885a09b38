#include "NotificationDaemon.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTest>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");

} // namespace

NotificationDaemon::~NotificationDaemon() {
    stop();
}

bool NotificationDaemon::start() {
    m_process.start(QStringLiteral("/usr/bin/python3"),
                    {"-m", "dbusmock", "--session", "--template", "notification_daemon", "-p",
                     R"({"capabilities": "body actions"})"});
    return m_process.waitForStarted() &&
           QTest::qWaitFor(
               [] {
                   return QDBusConnection::sessionBus().interface()->isServiceRegistered(service);
               },
               10000);
}

void NotificationDaemon::stop() {
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

QStringList NotificationDaemon::shown() const {
    const auto message = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("GetCalls"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message);
    QStringList shown;
    const auto calls = reply.arguments().value(0).value<QDBusArgument>();
    calls.beginArray();
    while (!calls.atEnd()) {
        qulonglong time = 0;
        QString method;
        QVariantList args;
        calls.beginStructure();
        calls >> time >> method >> args;
        calls.endStructure();
        if (method == u"Notify") {
            shown << args.value(3).toString() + QStringLiteral(" | ") + args.value(4).toString();
        }
    }
    calls.endArray();
    return shown;
}
