#include "quonk/core/SecretServiceItems.h"

#include <QCoroDBus>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>

namespace SecretServiceItems {

QCoro::Task<Found> find(QString service, QString account) {
    auto call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    // a{ss} on the wire; Qt has to be told once.
    static const QMetaType attributesType = qDBusRegisterMetaType<QMap<QString, QString>>();
    Q_UNUSED(attributesType);
    // QtKeychain's attributes for an item: the service as "server", the key as "user".
    const QMap<QString, QString> attributes{{QStringLiteral("server"), service},
                                            {QStringLiteral("user"), account}};
    call << QVariant::fromValue(attributes);
    const QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call);
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) {
        Found failed;
        failed.error = reply.type() == QDBusMessage::ErrorMessage
                           ? reply.errorName()
                           : QStringLiteral("a reply without the two lists");
        co_return failed;
    }
    co_return Found{qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0)),
                    qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1)), QString()};
}

} // namespace SecretServiceItems
