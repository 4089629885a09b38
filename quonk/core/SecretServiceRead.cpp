#include "quonk/core/SecretServiceRead.h"

#include "quonk/core/SecretServiceItems.h"

#include <QCoroDBus>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>

namespace {

const QString secrets = QStringLiteral("org.freedesktop.secrets");

QCoro::Task<QDBusMessage> call(QString path, QString interface, QString method,
                               QVariantList arguments) {
    auto message = QDBusMessage::createMethodCall(secrets, path, interface, method);
    message.setArguments(arguments);
    const QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(message);
    co_return co_await pending;
}

int failure(const QString& name) {
    // No Secret Service on this bus, nor one that D-Bus could start.
    if (name == u"org.freedesktop.DBus.Error.ServiceUnknown" ||
        name == u"org.freedesktop.DBus.Error.NoReply" ||
        name == u"org.freedesktop.DBus.Error.Disconnected")
        return SecretStore::noBackend;
    if (name == u"org.freedesktop.Secret.Error.IsLocked")
        return SecretStore::accessDenied;
    if (name == u"org.freedesktop.Secret.Error.NoSuchObject")
        return SecretStore::itemNotFound;
    return SecretStore::otherError;
}

} // namespace

namespace SecretServiceRead {

QCoro::Task<SecretStore::ReadReply> read(QString service, QString account) {
    const SecretServiceItems::Found found = co_await SecretServiceItems::find(service, account);
    SecretStore::ReadReply reply;
    if (!found.error.isEmpty()) {
        reply.status = failure(found.error);
        co_return reply;
    }
    if (found.unlocked.isEmpty()) {
        reply.status =
            found.locked.isEmpty() ? SecretStore::itemNotFound : SecretStore::accessDenied;
        co_return reply;
    }

    const QString servicePath = QStringLiteral("/org/freedesktop/secrets");
    const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");
    // Arguments are made before each co_await: GCC 12 mishandles braced lists inside one.
    // "plain": the secret crosses only this user's own session bus.
    QVariantList arguments;
    arguments << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
    const QDBusMessage opened =
        co_await call(servicePath, serviceInterface, QStringLiteral("OpenSession"), arguments);
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() < 2) {
        reply.status = failure(opened.errorName());
        co_return reply;
    }
    const QDBusObjectPath session = qdbus_cast<QDBusObjectPath>(opened.arguments().at(1));

    arguments.clear();
    arguments << QVariant::fromValue(session);
    const QDBusMessage secret = co_await call(found.unlocked.constFirst().path(),
                                              QStringLiteral("org.freedesktop.Secret.Item"),
                                              QStringLiteral("GetSecret"), arguments);
    arguments.clear();
    co_await call(session.path(), QStringLiteral("org.freedesktop.Secret.Session"),
                  QStringLiteral("Close"), arguments);
    if (secret.type() != QDBusMessage::ReplyMessage || secret.arguments().isEmpty()) {
        reply.status = failure(secret.errorName());
        co_return reply;
    }
    // (oayays): the session, the parameters, the value and its content type.
    const QDBusArgument structure = secret.arguments().constFirst().value<QDBusArgument>();
    QDBusObjectPath itsSession;
    QByteArray parameters;
    QString contentType;
    structure.beginStructure();
    structure >> itsSession >> parameters >> reply.data >> contentType;
    structure.endStructure();
    // quonk writes its key as text, which QtKeychain keeps as it is.
    reply.status = SecretStore::ok;
    co_return reply;
}

} // namespace SecretServiceRead
