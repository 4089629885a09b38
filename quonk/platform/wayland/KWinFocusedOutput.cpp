/*
 * Asks KWin over the session bus for the name of its active output. An error reply, a wait over 3
 * seconds, a reply without arguments and an empty name all end as an absent value.
 */
#include "quonk/platform/wayland/KWinFocusedOutput.h"

#include <QCoroDBusPendingCall>
#include <QDBusConnection>
#include <QDBusMessage>

QCoro::Task<std::optional<QString>> KWinFocusedOutput::name() {
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.KWin"), QStringLiteral("/KWin"), QStringLiteral("org.kde.KWin"),
        QStringLiteral("activeOutputName"));
    const QDBusMessage reply = co_await QDBusConnection::sessionBus().asyncCall(call, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return std::nullopt;
    const QString name = reply.arguments().first().toString();
    if (name.isEmpty())
        co_return std::nullopt;
    co_return name;
}
