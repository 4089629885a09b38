#include "Accounts.h"

#include "Database.h"
#include "Secrets.h"
#include "Totp.h"

namespace {

constexpr size_t kApiKeyLength = 32; // 192 bits
constexpr size_t kResetTokenLength = 32;
constexpr size_t kRecoveryCodeCount = 10;
constexpr size_t kRecoveryCodeLength = 12; // 72 bits each, typed by hand at most once
constexpr int64_t kResetLifetime = 3600;
constexpr const char* kColumns = "id, email, password_hash, account_type, COALESCE(expiry, ''), "
                                 "api_key, COALESCE(totp_secret, ''), totp_last_step, require_2fa";

Account readAccount(const Statement& row) {
    Account account;
    account.id = row.integer(0);
    account.email = row.text(1);
    account.passwordHash = row.text(2);
    account.type = row.integer(3);
    account.expiry = row.text(4);
    account.apiKey = row.text(5);
    account.totpSecret = row.text(6);
    account.totpLastStep = row.integer(7);
    account.requireTwoFactor = row.integer(8) != 0;
    return account;
}

// `bind` fills the one parameter of `where`.
template <typename Bind>
std::optional<Account> findOne(Database& db, const char* where, Bind bind) {
    auto session = db.session();
    auto query = session.query(std::string("SELECT ") + kColumns + " FROM accounts WHERE " + where);
    bind(query);
    if (!query.step())
        return std::nullopt;
    return readAccount(query);
}

} // namespace

std::string Accounts::normalizeEmail(std::string_view email) {
    while (!email.empty() && (email.front() == ' ' || email.front() == '\t'))
        email.remove_prefix(1);
    while (!email.empty() && (email.back() == ' ' || email.back() == '\t' || email.back() == '\n' ||
                              email.back() == '\r'))
        email.remove_suffix(1);
    const size_t at = email.find('@');
    if (email.size() > 254 || at == std::string_view::npos || at == 0 || at + 1 == email.size() ||
        email.find('@', at + 1) != std::string_view::npos)
        return {};
    std::string out;
    for (unsigned char c : email) {
        if (c <= ' ' || c == 0x7f || c == ',')
            return {};
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return out;
}

Accounts::CreateError Accounts::validate(std::string_view email, std::string_view password) {
    if (normalizeEmail(email).empty())
        return CreateError::BadEmail;
    if (password.size() < kMinPasswordLength)
        return CreateError::WeakPassword;
    return CreateError::None;
}

Accounts::CreateError Accounts::create(std::string_view email, std::string_view password,
                                       int64_t now) {
    if (const CreateError error = validate(email, password); error != CreateError::None)
        return error;
    const std::string normalized = normalizeEmail(email);
    const std::string hash = Secrets::hashPassword(password);
    const std::string key = Secrets::randomToken(kApiKeyLength);
    auto session = m_db.session();
    session
        .query("INSERT INTO accounts (email, password_hash, api_key, api_key_hash, created) "
               "VALUES (?, ?, ?, ?, ?) ON CONFLICT (email) DO NOTHING")
        .bind(1, normalized)
        .bind(2, hash)
        .bind(3, key)
        .bindBlob(4, Secrets::digest(key))
        .bind(5, now)
        .run();
    if (session.changes() == 0)
        return CreateError::Exists;
    return CreateError::None;
}

std::optional<Account> Accounts::byEmail(std::string_view email) {
    const std::string normalized = normalizeEmail(email);
    if (normalized.empty())
        return std::nullopt;
    return findOne(m_db, "email = ?", [&](Statement& query) { query.bind(1, normalized); });
}

std::optional<Account> Accounts::byKey(std::string_view apiKey) {
    if (apiKey.empty())
        return std::nullopt;
    return findOne(m_db, "api_key_hash = ?",
                   [&](Statement& query) { query.bindBlob(1, Secrets::digest(apiKey)); });
}

std::optional<Account> Accounts::byId(int64_t id) {
    return findOne(m_db, "id = ?", [&](Statement& query) { query.bind(1, id); });
}

bool Accounts::setType(std::string_view email, int64_t type, const std::string& expiry) {
    auto session = m_db.session();
    auto update = session.query("UPDATE accounts SET account_type = ?, expiry = ? WHERE email = ?");
    update.bind(1, type).bind(3, normalizeEmail(email));
    if (expiry.empty())
        update.bindNull(2);
    else
        update.bind(2, expiry);
    update.run();
    return session.changes() == 1;
}

bool Accounts::setRequireTwoFactor(std::string_view email) {
    auto session = m_db.session();
    session.query("UPDATE accounts SET require_2fa = 1 WHERE email = ?")
        .bind(1, normalizeEmail(email))
        .run();
    return session.changes() == 1;
}

bool Accounts::resetTwoFactor(std::string_view email) {
    Database::Transaction tx(m_db);
    std::optional<int64_t> id;
    {
        auto query = tx.query("UPDATE accounts SET totp_secret = NULL, totp_pending = NULL, "
                              "totp_last_step = 0 WHERE email = ? RETURNING id");
        query.bind(1, normalizeEmail(email));
        if (query.step())
            id = query.integer(0);
    }
    if (!id)
        return false;
    tx.query("DELETE FROM recovery_codes WHERE account_id = ?").bind(1, *id).run();
    tx.query("DELETE FROM web_sessions WHERE account_id = ?").bind(1, *id).run();
    tx.commit();
    return true;
}

std::optional<std::string> Accounts::issueResetToken(std::string_view email, int64_t now) {
    const std::string token = Secrets::randomToken(kResetTokenLength);
    auto session = m_db.session();
    session.query("UPDATE accounts SET reset_token_hash = ?, reset_expires = ? WHERE email = ?")
        .bindBlob(1, Secrets::digest(token))
        .bind(2, now + kResetLifetime)
        .bind(3, normalizeEmail(email))
        .run();
    if (session.changes() != 1)
        return std::nullopt;
    return token;
}

bool Accounts::resetPassword(std::string_view email, std::string_view token,
                             std::string_view newPassword, int64_t now) {
    if (newPassword.size() < kMinPasswordLength || token.empty())
        return false;
    const std::string hash = Secrets::hashPassword(newPassword);
    const std::string key = Secrets::randomToken(kApiKeyLength);
    Database::Transaction tx(m_db);
    // Clearing the token in the same statement makes it single-use even under races.
    tx.query("UPDATE accounts SET password_hash = ?, api_key = ?, api_key_hash = ?, "
             "reset_token_hash = NULL, reset_expires = NULL WHERE email = ? "
             "AND reset_token_hash = ? AND reset_expires >= ?")
        .bind(1, hash)
        .bind(2, key)
        .bindBlob(3, Secrets::digest(key))
        .bind(4, normalizeEmail(email))
        .bindBlob(5, Secrets::digest(token))
        .bind(6, now)
        .run();
    if (tx.changes() != 1)
        return false;
    const char* const ends[] = {
        "DELETE FROM web_sessions WHERE account_id = (SELECT id FROM accounts WHERE email = ?)",
        "DELETE FROM web_logins WHERE account_id = (SELECT id FROM accounts WHERE email = ?)",
        "DELETE FROM upload_tokens WHERE account_id = (SELECT id FROM accounts WHERE email = ?)"};
    for (const char* end : ends)
        tx.query(end).bind(1, normalizeEmail(email)).run();
    tx.commit();
    return true;
}

std::string Accounts::replaceKey(int64_t accountId, std::string_view keepSession) {
    const std::string key = Secrets::randomToken(kApiKeyLength);
    Database::Transaction tx(m_db);
    tx.query("UPDATE accounts SET api_key = ?, api_key_hash = ? WHERE id = ?")
        .bind(1, key)
        .bindBlob(2, Secrets::digest(key))
        .bind(3, accountId)
        .run();
    tx.query("DELETE FROM web_logins WHERE account_id = ?").bind(1, accountId).run();
    tx.query("DELETE FROM web_sessions WHERE account_id = ? AND token_hash != ?")
        .bind(1, accountId)
        .bindBlob(2, Secrets::digest(keepSession))
        .run();
    tx.commit();
    return key;
}

std::string Accounts::pendingSecret(int64_t accountId) {
    auto session = m_db.session();
    auto query = session.query("SELECT totp_pending FROM accounts WHERE id = ?");
    query.bind(1, accountId);
    if (query.step() && !query.isNull(0))
        return query.text(0);
    const std::string secret = Secrets::randomBytes(20);
    session.query("UPDATE accounts SET totp_pending = ? WHERE id = ?")
        .bindBlob(1, secret)
        .bind(2, accountId)
        .run();
    return secret;
}

std::optional<std::vector<std::string>>
Accounts::confirmTwoFactor(int64_t accountId, std::string_view code, int64_t now) {
    const std::string secret = pendingSecret(accountId);
    const auto step = Totp::matchingStep(secret, code, now);
    if (!step)
        return std::nullopt;
    std::vector<std::string> codes;
    for (size_t i = 0; i < kRecoveryCodeCount; ++i)
        codes.push_back(Secrets::randomToken(kRecoveryCodeLength));
    Database::Transaction tx(m_db);
    tx.query("UPDATE accounts SET totp_secret = totp_pending, totp_pending = NULL, "
             "totp_last_step = ? WHERE id = ?")
        .bind(1, *step)
        .bind(2, accountId)
        .run();
    tx.query("DELETE FROM recovery_codes WHERE account_id = ?").bind(1, accountId).run();
    for (const std::string& recovery : codes) {
        tx.query("INSERT INTO recovery_codes (account_id, code_hash) VALUES (?, ?)")
            .bind(1, accountId)
            .bindBlob(2, Secrets::digest(recovery))
            .run();
    }
    tx.commit();
    return codes;
}

bool Accounts::acceptSecondFactor(const Account& account, std::string_view code, int64_t now) {
    if (!account.twoFactorEnabled() || code.empty())
        return false;
    if (const auto step = Totp::matchingStep(account.totpSecret, code, now)) {
        // A code is good once: the stored step only moves forwards.
        auto session = m_db.session();
        session.query("UPDATE accounts SET totp_last_step = ? WHERE id = ? AND totp_last_step < ?")
            .bind(1, *step)
            .bind(2, account.id)
            .bind(3, *step)
            .run();
        return session.changes() == 1;
    }
    auto session = m_db.session();
    session.query("DELETE FROM recovery_codes WHERE account_id = ? AND code_hash = ?")
        .bind(1, account.id)
        .bindBlob(2, Secrets::digest(code))
        .run();
    return session.changes() == 1;
}
