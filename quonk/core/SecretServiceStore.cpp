#include "quonk/core/SecretServiceStore.h"

#include "quonk/core/SecretServiceItems.h"
#include "quonk/core/SecretServiceLabel.h"
#include "quonk/core/SecretServiceRead.h"

#include <QCoroSignal>
#include <memory>
#include <qt6keychain/keychain.h>

namespace {

// Jobs finish through the event loop, never inside start().
template <typename Job> QCoro::Task<int> run(Job* job, QString account) {
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(account);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    co_return static_cast<int>(job->error());
}

// QtKeychain keeps to KWallet on KDE and to the Secret Service elsewhere.
bool kdeSession() {
    const QByteArray chosen = qgetenv("QTKEYCHAIN_BACKEND");
    if (!chosen.isEmpty())
        return chosen != "libsecret";
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':').contains(u"KDE") ||
           qEnvironmentVariable("DESKTOP_SESSION").startsWith(u"kde") ||
           qEnvironmentVariableIsSet("KDE_FULL_SESSION");
}

} // namespace

QCoro::Task<SecretStore::ReadReply> SecretServiceStore::read(QString service, QString account) {
    if (!kdeSession())
        co_return co_await SecretServiceRead::read(service, account);
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(service);
    const int status = co_await run(job.get(), account);
    // QtKeychain reads an item in a locked keyring as missing.
    if (status == itemNotFound &&
        !(co_await SecretServiceItems::find(service, account)).locked.isEmpty())
        co_return ReadReply{accessDenied, {}};
    co_return ReadReply{status, status == ok ? job->binaryData() : QByteArray()};
}

QCoro::Task<int> SecretServiceStore::update(QString service, QString account, QByteArray data) {
    const ReadReply current = co_await read(service, account);
    if (current.status != ok)
        co_return current.status;
    const auto label = co_await SecretServiceLabel::label(service, account);
    const int status = co_await write(service, account, data);
    if (status == ok && label)
        co_await SecretServiceLabel::setLabel(service, account, *label);
    co_return status;
}

QCoro::Task<int> SecretServiceStore::add(QString service, QString account, QByteArray data,
                                         QString label) {
    const int status = co_await write(service, account, data);
    if (status == ok)
        co_await SecretServiceLabel::setLabel(service, account, label);
    co_return status;
}

QCoro::Task<int> SecretServiceStore::remove(QString service, QString account) {
    auto job = std::make_unique<QKeychain::DeletePasswordJob>(service);
    co_return co_await run(job.get(), account);
}

QCoro::Task<int> SecretServiceStore::write(QString service, QString account, QByteArray data) {
    auto job = std::make_unique<QKeychain::WritePasswordJob>(service);
    job->setTextData(QString::fromUtf8(data));
    co_return co_await run(job.get(), account);
}
