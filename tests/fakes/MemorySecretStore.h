#pragma once

#include "quonk/core/SecretStore.h"

#include <QHash>
#include <QList>
#include <QPair>

// A credential store in memory that can be told to fail.
class MemorySecretStore : public SecretStore {
public:
    struct Item {
        QByteArray data;
        QString label;
    };

    QCoro::Task<ReadReply> read(QString service, QString account) override;
    QCoro::Task<int> update(QString service, QString account, QByteArray data) override;
    QCoro::Task<int> add(QString service, QString account, QByteArray data, QString label) override;
    QCoro::Task<int> remove(QString service, QString account) override;

    // The item of the API key, if any.
    const Item* apiKeyItem() const;

    QHash<QPair<QString, QString>, Item> items;
    // Statuses the next reads fail with, first to last.
    QList<int> readFailures;
    int updateFailure = ok;
    int addFailure = ok;
    int reads = 0;
    int writes = 0;
};
