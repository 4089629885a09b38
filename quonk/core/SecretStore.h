#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

// One secret per (service, account), outside the preference file. Status
// numbers are those of QtKeychain, so log lines mean the same on every store.
class SecretStore {
public:
    enum Status {
        ok = 0,
        itemNotFound = 1,
        // The item is there, in a locked keyring.
        accessDenied = 4,
        noBackend = 5,
        otherError = 7,
    };

    struct ReadReply {
        int status = ok;
        QByteArray data;
    };

    virtual ~SecretStore() = default;

    virtual QCoro::Task<ReadReply> read(QString service, QString account) = 0;
    // itemNotFound when there is no such item; nothing is created then.
    virtual QCoro::Task<int> update(QString service, QString account, QByteArray data) = 0;
    virtual QCoro::Task<int> add(QString service, QString account, QByteArray data,
                                 QString label) = 0;
    // Removing a missing item is not an error.
    virtual QCoro::Task<int> remove(QString service, QString account) = 0;
};
