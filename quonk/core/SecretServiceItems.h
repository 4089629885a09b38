#pragma once

#include <QCoroTask>
#include <QDBusObjectPath>
#include <QList>
#include <QString>

// The Secret Service items QtKeychain keeps for (service, account), asked on
// the session bus directly: QtKeychain reads an item in a locked collection
// as missing. Without a Secret Service both lists are empty.
namespace SecretServiceItems {

struct Found {
    QList<QDBusObjectPath> unlocked;
    QList<QDBusObjectPath> locked;
    // Why the search failed (the D-Bus error's name); empty when it did not.
    QString error;
};

QCoro::Task<Found> find(QString service, QString account);

} // namespace SecretServiceItems
