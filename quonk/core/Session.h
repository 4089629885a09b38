#pragma once

#include "QuonkKit/AuthResult.h"

#include <QCoroTask>
#include <QObject>
#include <chrono>
#include <optional>

class AccountPrompter;
class SecretStore;

// Whether the user is logged in, and with which key. Main thread only.
// Works under a plain QCoreApplication as long as no link is opened.
class Session : public QObject {
    Q_OBJECT
public:
    static Session& shared();

    // Once at start-up, before anything else uses the session. Without a
    // prompter the account prompts are logged. Tests set a zero retry.
    void setUp(SecretStore* store, AccountPrompter* prompter,
               std::chrono::milliseconds keyringRetry = std::chrono::seconds(5));
    // Reads the stored key; may wait for a keyring that is still starting.
    // Observers read the state when they start; only a missing or locked
    // credential store is posted, for the Account tab to say so. A locked one
    // is also notified once: the login is kept, not forgotten.
    QCoro::Task<> restore();
    // Reads the key again from a keyring that was locked at start; the desktop
    // asks the user to unlock it. Nothing happens while a key is in use.
    QCoro::Task<> unlockStore();

    const std::optional<QString>& apiKey() const { return m_apiKey; }
    // A key and a stored e-mail: a key alone does not count.
    bool isLoggedIn() const;

    // A fresh login or re-check: account fields to the preferences, a new
    // key to the credential store. The key is in use before the store has it.
    QCoro::Task<> store(AuthResult result, QString email);
    // Asks the service whether the stored key still works. A failed check
    // changes nothing; a login or logout during the check wins over its answer.
    QCoro::Task<> verifyStoredLogin();
    // Gets the service ready for an upload that is about to follow.
    void warmUpServer();
    // The service refused the key during an upload.
    void authenticationFailed();
    // The account's web page, signed in with a one-use token the service
    // gives for the key (the key itself in the address only for a service
    // that predates tokens), or the login form. Returns at once.
    void openMyAccount();
    // Forgets the key; the account fields stay to prefill the next login.
    QCoro::Task<> logOut();

signals:
    // Every change of the login state.
    void sessionChanged();

private:
    Session() = default;
    QCoro::Task<> openAccountPage(QString key);

    SecretStore* m_store = nullptr;
    AccountPrompter* m_prompter = nullptr;
    std::chrono::milliseconds m_keyringRetry{0};
    std::optional<QString> m_apiKey;
};
