/*
 * Sends notifications over the session bus and passes the server's signals on as its own. show()
 * returns the id the server gave, and actionInvoked and closed carry ids by which a caller can
 * match them. Replies are awaited in coroutines, so the event loop keeps running meanwhile.
 */
#include "quonk/platform/freedesktop/FreedesktopNotifications.h"

#include <QCoroDBus>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantMap>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");

QDBusMessage call(const QString& method) {
    return QDBusMessage::createMethodCall(service, path, service, method);
}

} // namespace

FreedesktopNotifications::FreedesktopNotifications(QObject* parent) : NotificationSink(parent) {
    auto bus = QDBusConnection::sessionBus();
    // The slot's parameters must fit the signal's D-Bus arguments, here a uint and a string.
    bus.connect(service, path, service, QStringLiteral("ActionInvoked"), this,
                SLOT(onActionInvoked(uint, QString)));
    bus.connect(service, path, service, QStringLiteral("NotificationClosed"), this,
                SLOT(onClosed(uint, uint)));
}

// A reply other than an error counts as available; the capabilities in it are not read.
QCoro::Task<std::optional<QString>> FreedesktopNotifications::unavailableReason() {
    const QDBusPendingCall pending =
        QDBusConnection::sessionBus().asyncCall(call(QStringLiteral("GetCapabilities")));
    const QDBusMessage reply = co_await pending;
    if (reply.type() == QDBusMessage::ErrorMessage)
        co_return reply.errorMessage();
    co_return std::nullopt;
}

QCoro::Task<std::optional<uint>>
FreedesktopNotifications::show(QString title, QString body, bool clickable, QString buttonLabel) {
    // The label of the default action is not shown by most servers.
    QStringList actions =
        clickable ? QStringList{QStringLiteral("default"), QStringLiteral("Open")} : QStringList{};
    // The list alternates key and label: a clickable notification with a button has four entries,
    // and the key is what onActionInvoked receives.
    if (!buttonLabel.isEmpty())
        actions << button << buttonLabel;
    auto message = call(QStringLiteral("Notify"));
    // Order and types must match Notify's signature: 0u replaces no earlier notification, -1
    // leaves the expiry to the server.
    message << QStringLiteral("quonk") << 0u << QString() << title << body << actions
            << QVariantMap() << -1;
    const QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(message);
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return std::nullopt;
    co_return reply.arguments().constFirst().toUInt();
}

void FreedesktopNotifications::onActionInvoked(uint id, const QString& action) {
    emit actionInvoked(id, action);
}

void FreedesktopNotifications::onClosed(uint id, uint) {
    emit closed(id);
}
