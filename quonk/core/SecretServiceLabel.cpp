#include "quonk/core/SecretServiceLabel.h"

#include "quonk/core/SecretServiceItems.h"

#include <QCoroDBus>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>

namespace {

const QString secretsService = QStringLiteral("org.freedesktop.secrets");
const QString itemInterface = QStringLiteral("org.freedesktop.Secret.Item");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

} // namespace

namespace SecretServiceLabel {

QCoro::Task<std::optional<QString>> label(QString service, QString account) {
    const auto items = (co_await SecretServiceItems::find(service, account)).unlocked;
    if (items.isEmpty())
        co_return std::nullopt;
    auto call = QDBusMessage::createMethodCall(secretsService, items.constFirst().path(),
                                               propertiesInterface, QStringLiteral("Get"));
    call << itemInterface << QStringLiteral("Label");
    const QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call);
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return std::nullopt;
    co_return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toString();
}

QCoro::Task<> setLabel(QString service, QString account, QString label) {
    for (const auto& item : (co_await SecretServiceItems::find(service, account)).unlocked) {
        auto call = QDBusMessage::createMethodCall(secretsService, item.path(), propertiesInterface,
                                                   QStringLiteral("Set"));
        call << itemInterface << QStringLiteral("Label")
             << QVariant::fromValue(QDBusVariant(label));
        const QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call);
        co_await pending;
    }
}

} // namespace SecretServiceLabel
