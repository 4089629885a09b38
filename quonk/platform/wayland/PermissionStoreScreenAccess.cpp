/*
 * Reads and resets the desktop's stored answer about screenshots. There are three cases, yes, no
 * and no answer, and each method draws its own line between them. Nothing is cached: a check asks
 * the store again and blocks the calling thread for up to 2 seconds.
 */
#include "quonk/platform/wayland/PermissionStoreScreenAccess.h"

#include "quonk/core/Log.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QMap>
#include <QStringList>
#include <optional>

namespace {

const QString table = QStringLiteral("screenshot");

QDBusMessage storeCall(const QString& method) {
    const QString store = QStringLiteral("org.freedesktop.impl.portal.PermissionStore");
    return QDBusMessage::createMethodCall(
        store, QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"), store, method);
}

// The stored answer for programs outside a sandbox; none when never asked.
std::optional<QString> storedAnswer() {
    QDBusMessage lookup = storeCall(QStringLiteral("Lookup"));
    // The first argument is the table, the second the entry's id; both are the same word.
    lookup << table << table;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(lookup, QDBus::Block, 2000);
    // NotFound: the table does not exist until the first answer.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // The reply maps application ids to lists of strings; the first string of the list is the
    // answer.
    const auto permissions = qdbus_cast<QMap<QString, QStringList>>(reply.arguments().constFirst());
    const auto answer = permissions.constFind(QString());
    if (answer == permissions.cend() || answer->isEmpty())
        return std::nullopt;
    return answer->constFirst();
}

} // namespace

bool PermissionStoreScreenAccess::isGranted() {
    return storedAnswer() == QStringLiteral("yes");
}

bool PermissionStoreScreenAccess::request() {
    // An absent answer differs from any string, so a failed lookup counts as true here but as
    // false in isGranted().
    return storedAnswer() != QStringLiteral("no");
}

void PermissionStoreScreenAccess::openSettingsPage() {
    // Only a refusal is deleted; dropping a stored yes would make the desktop ask a user who had
    // already agreed.
    if (storedAnswer() != QStringLiteral("no"))
        return;
    QDBusMessage forget = storeCall(QStringLiteral("DeletePermission"));
    forget << table << table << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(forget, QDBus::Block, 2000);
    if (reply.type() == QDBusMessage::ErrorMessage)
        qCCritical(logger, "Couldn't reset GNOME's screenshot permission: %s",
                   qUtf8Printable(reply.errorMessage()));
    else
        qCInfo(logger, "GNOME's screenshot permission is reset: the desktop asks at the next "
                       "capture");
}

QString PermissionStoreScreenAccess::settingsPlace() {
    return QStringLiteral("the question GNOME shows at the next capture (\"Open System "
                          "Settings\" makes it ask again)");
}
