/*
 * Keeps secrets in a hash under service and account and answers each call with a status, never
 * waiting. Update changes only an item that exists, while add stores one, so a caller can go from
 * itemNotFound to add.
 */
#include "MemorySecretStore.h"

QCoro::Task<SecretStore::ReadReply> MemorySecretStore::read(QString service, QString account) {
    ++reads;
    // Each queued status is used up by one read: with two queued, the third read looks at the
    // items.
    if (!readFailures.isEmpty())
        co_return ReadReply{readFailures.takeFirst(), {}};
    const auto it = items.constFind({service, account});
    if (it == items.cend())
        co_return ReadReply{itemNotFound, {}};
    co_return ReadReply{ok, it->data};
}

QCoro::Task<int> MemorySecretStore::update(QString service, QString account, QByteArray data) {
    if (updateFailure != ok)
        co_return updateFailure;
    const auto it = items.find({service, account});
    if (it == items.end())
        co_return itemNotFound;
    ++writes;
    it->data = data;
    co_return ok;
}

QCoro::Task<int> MemorySecretStore::add(QString service, QString account, QByteArray data,
                                        QString label) {
    if (addFailure != ok)
        co_return addFailure;
    ++writes;
    // Replaces data and label if the pair is already stored.
    items.insert({service, account}, Item{data, label});
    co_return ok;
}

QCoro::Task<int> MemorySecretStore::remove(QString service, QString account) {
    items.remove({service, account});
    co_return ok;
}

const MemorySecretStore::Item* MemorySecretStore::apiKeyItem() const {
    const auto it = items.constFind({QStringLiteral("in.quonk.mac"), QStringLiteral("apikey")});
    return it == items.cend() ? nullptr : &*it;
}
