#include "quonk/core/Session.h"

#include "QuonkKit/QuonkClient.h"
#include "quonk/core/AppInfo.h"
#include "quonk/core/Detached.h"
#include "quonk/core/Keychain.h"
#include "quonk/core/Log.h"
#include "quonk/core/LoggingAccountPrompter.h"
#include "quonk/core/Notifier.h"
#include "quonk/core/Prefs.h"

Session& Session::shared() {
    static Session* session = new Session;
    return *session;
}

// Both pointers are kept, not owned, so the objects must outlive the session's use of them. A null
// prompter is replaced by the static logging one, so m_prompter can be called without a check
// afterwards.
void Session::setUp(SecretStore* store, AccountPrompter* prompter,
                    std::chrono::milliseconds keyringRetry) {
    static LoggingAccountPrompter loggingPrompter;
    m_store = store;
    m_prompter = prompter ? prompter : &loggingPrompter;
    m_keyringRetry = keyringRetry;
}

QCoro::Task<> Session::restore() {
    // Both values are taken before the await, because the user may log in and the lock state may
    // change while the keyring is read.
    const std::optional<QString> before = m_apiKey;
    const bool lockedBefore = Keychain::storeLocked();
    const std::optional<QString> stored = co_await Keychain::readAPIKey(m_store, m_keyringRetry);
    // A login or logout while a slow keyring was read wins.
    if (m_apiKey == before)
        m_apiKey = stored;
    // The Account tab says when there is no credential store to keep the
    // login, or when it is locked.
    if (Keychain::storeMissing() || Keychain::storeLocked() || lockedBefore)
        emit sessionChanged();
    if (Keychain::storeLocked() && !lockedBefore) {
        Notifier::shared().show(
            QStringLiteral("Keyring Locked"),
            QStringLiteral("quonk couldn't read your saved login because your keyring is locked. "
                           "Unlock it to stay logged in; nothing was deleted."),
            std::nullopt,
            Notifier::Button{QStringLiteral("Unlock"), [this] {
                                 detach(this, "Reading the key after unlocking", unlockStore());
                             }});
    }
}

QCoro::Task<> Session::unlockStore() {
    if (m_apiKey)
        co_return;
    // If the store still counts as locked, restore sees lockedBefore as true: it posts
    // sessionChanged whatever the result and does not show the notification a second time.
    co_await restore();
}

bool Session::isLoggedIn() const {
    return m_apiKey && !m_apiKey->isEmpty() &&
           !Prefs::string(Prefs::Key::email).value_or(QString()).isEmpty();
}

QCoro::Task<> Session::store(AuthResult result, QString email) {
    Prefs::set(Prefs::Key::email, email);
    Prefs::set(Prefs::Key::accountType, result.accountType);
    Prefs::set(Prefs::Key::usage, result.usage);
    Prefs::set(Prefs::Key::expiry, result.expiry);
    // The save is decided before m_apiKey is replaced, since the comparison needs the old key. A
    // re-check that returns the same key leaves saving empty and writes nothing to the store.
    std::optional<QCoro::Task<bool>> saving;
    if (m_apiKey != result.apiKey)
        saving = Keychain::saveAPIKey(m_store, result.apiKey);
    m_apiKey = result.apiKey;
    emit sessionChanged();
    if (saving) {
        const bool missingBefore = Keychain::storeMissing();
        co_await *saving;
        if (Keychain::storeMissing() != missingBefore)
            emit sessionChanged();
    }
}

QCoro::Task<> Session::verifyStoredLogin() {
    if (!isLoggedIn())
        co_return;
    // A copy, since m_apiKey can be replaced or reset while the request is out.
    const QString keyUnderTest = *m_apiKey;
    const QString email = Prefs::string(Prefs::Key::email).value_or(QString());
    std::optional<AuthResult> answer;
    try {
        answer = co_await AppInfo::makeClient(Prefs::apiURL()).verify(email, keyUnderTest);
    } catch (const ClientError& error) {
        qCWarning(logger, "Couldn't verify the saved login: %s",
                  qUtf8Printable(error.description()));
        co_return;
    }
    if (m_apiKey != keyUnderTest)
        co_return;
    if (answer) {
        co_await store(*answer, email);
        co_return;
    }
    // QCoro tasks start running when called, so the deletion is under way before observers hear of
    // the logout; awaiting it last keeps a slow keyring from delaying the signal.
    auto deletion = Keychain::deleteAPIKey(m_store);
    m_apiKey.reset();
    emit sessionChanged();
    Notifier::shared().show(
        QStringLiteral("Authentication Failure"),
        QStringLiteral("Your saved login is no longer valid. Please log in again."));
    co_await deletion;
}

void Session::warmUpServer() {
    if (!isLoggedIn())
        return;
    detach(this, "Warming up the server", AppInfo::makeClient(Prefs::apiURL()).warmUp(*m_apiKey));
}

void Session::authenticationFailed() {
    // The deletion runs detached because this is no coroutine; the key is gone from memory before
    // the prompts appear.
    detach(this, "Deleting the refused API key", Keychain::deleteAPIKey(m_store));
    m_apiKey.reset();
    emit sessionChanged();
    m_prompter->showAccountTab();
    m_prompter->showAlert(
        QStringLiteral("Authentication failure"),
        QStringLiteral("Your API key may no longer be valid. Please log in again."));
}

void Session::openMyAccount() {
    if (!isLoggedIn()) {
        m_prompter->showAccountTab();
        return;
    }
    detach(this, "Opening the account page", openAccountPage(*m_apiKey));
}

QCoro::Task<> Session::openAccountPage(QString key) {
    WebLoginReply reply;
    try {
        reply = co_await AppInfo::makeClient(Prefs::apiURL()).webLogin(key);
    } catch (const ClientError& error) {
        qCWarning(logger, "Couldn't get a sign-in token for the account page: %s",
                  qUtf8Printable(error.description()));
        AppInfo::open(Prefs::webURL() + QStringLiteral("/login.html"));
        co_return;
    }
    // Another login or a logout meanwhile: that account's page is not wanted now.
    if (m_apiKey != key)
        co_return;
    switch (reply.kind) {
    case WebLoginReply::Kind::Token:
        AppInfo::open(reply.address(Prefs::webURL()));
        break;
    case WebLoginReply::Kind::NotOffered:
        // A service without sign-in tokens gets no key in an address, which browsers keep in
        // their history: its login form instead.
        AppInfo::open(Prefs::webURL() + QStringLiteral("/login.html"));
        break;
    case WebLoginReply::Kind::KeyRefused:
        authenticationFailed();
        break;
    }
}

QCoro::Task<> Session::logOut() {
    auto deletion = Keychain::deleteAPIKey(m_store);
    m_apiKey.reset();
    emit sessionChanged();
    co_await deletion;
}
