#include "quonk/core/Keychain.h"

#include "quonk/core/Log.h"
#include "quonk/core/SecretStore.h"

#include <QCoroTimer>
#include <QStringDecoder>

namespace {

const QString service = QStringLiteral("in.quonk.mac");
const QString account = QStringLiteral("apikey");
const QString label = QStringLiteral("quonk API key");

bool unreachable(int status) {
    return status == SecretStore::noBackend || status == SecretStore::otherError;
}

bool g_storeMissing = false;
bool g_storeLocked = false;

void noteStatus(int status) {
    g_storeMissing = unreachable(status);
    g_storeLocked = status == SecretStore::accessDenied;
}

} // namespace

namespace Keychain {

QCoro::Task<std::optional<QString>> readAPIKey(SecretStore* store,
                                               std::chrono::milliseconds retryAfter) {
    SecretStore::ReadReply reply = co_await store->read(service, account);
    if (unreachable(reply.status) && retryAfter.count() > 0) {
        co_await QCoro::sleepFor(retryAfter);
        reply = co_await store->read(service, account);
    }
    noteStatus(reply.status);
    if (reply.status == SecretStore::itemNotFound)
        co_return std::nullopt;
    if (reply.status != SecretStore::ok) {
        qCCritical(logger, "Couldn't read the API key from the keychain (%d)", reply.status);
        co_return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString key = decoder.decode(reply.data);
    if (decoder.hasError())
        co_return std::nullopt;
    co_return key;
}

QCoro::Task<bool> saveAPIKey(SecretStore* store, QString key) {
    const QByteArray data = key.toUtf8();
    const int updated = co_await store->update(service, account, data);
    noteStatus(updated);
    if (updated == SecretStore::ok)
        co_return true;
    if (updated != SecretStore::itemNotFound) {
        qCCritical(logger, "Couldn't update the API key in the keychain (%d)", updated);
        co_return false;
    }
    const int added = co_await store->add(service, account, data, label);
    noteStatus(added);
    if (added != SecretStore::ok) {
        qCCritical(logger, "Couldn't save the API key in the keychain (%d)", added);
        co_return false;
    }
    co_return true;
}

QCoro::Task<> deleteAPIKey(SecretStore* store) {
    co_await store->remove(service, account);
}

bool storeMissing() {
    return g_storeMissing;
}

bool storeLocked() {
    return g_storeLocked;
}

} // namespace Keychain
