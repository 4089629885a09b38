#pragma once

#include "quonk/core/SecretStore.h"

// The desktop's credential store through QtKeychain (Secret Service or
// KWallet). Never falls back to a plain file.
class SecretServiceStore : public SecretStore {
public:
    QCoro::Task<ReadReply> read(QString service, QString account) override;
    QCoro::Task<int> update(QString service, QString account, QByteArray data) override;
    QCoro::Task<int> add(QString service, QString account, QByteArray data, QString label) override;
    QCoro::Task<int> remove(QString service, QString account) override;

private:
    static QCoro::Task<int> write(QString service, QString account, QByteArray data);
};
