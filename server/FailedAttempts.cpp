#include "FailedAttempts.h"

#include "Database.h"
#include "Secrets.h"

#include <algorithm>

namespace {

struct Count {
    int64_t failures = 0;
    int64_t lastAt = 0;
};

Count read(Database::Session& session, const char* scope, std::string_view key) {
    auto query =
        session.query("SELECT failures, last_at FROM login_failures WHERE scope = ? AND key = ?");
    query.bind(1, scope).bindBlob(2, key);
    if (!query.step())
        return {};
    return {query.integer(0), query.integer(1)};
}

void add(Database::Session& session, const char* scope, std::string_view key, int64_t now) {
    session
        .query("INSERT INTO login_failures (scope, key, failures, last_at) VALUES (?, ?, 1, ?) "
               "ON CONFLICT (scope, key) DO UPDATE SET failures = login_failures.failures + 1, "
               "last_at = ?")
        .bind(1, scope)
        .bindBlob(2, key)
        .bind(3, now)
        .bind(4, now)
        .run();
}

void takeBack(Database::Session& session, const char* scope, std::string_view key) {
    session
        .query("UPDATE login_failures SET failures = CASE WHEN failures > 0 THEN failures - 1 ELSE "
               "0 END "
               "WHERE scope = ? AND key = ?")
        .bind(1, scope)
        .bindBlob(2, key)
        .run();
}

// Addresses and e-mail addresses are kept only as digests.
std::string emailKey(std::string_view email) {
    return Secrets::digest(email);
}

std::string pairKey(std::string_view email, const std::string& client) {
    return Secrets::digest(std::string(email) + '\n' + client);
}

std::string accountKey(int64_t accountId) {
    return std::to_string(accountId);
}

} // namespace

int64_t FailedAttempts::delay(int64_t failures, int free) {
    if (failures < free)
        return 0;
    const int64_t doublings = std::min<int64_t>(failures - free + 1, 20);
    return std::min<int64_t>(int64_t(1) << doublings, kMaxDelay);
}

bool FailedAttempts::beginPassword(std::string_view email, const std::string& client, int64_t now) {
    const std::string clientKey = Secrets::digest(client);
    const std::string byEmail = emailKey(email);
    const std::string byPair = pairKey(email, client);
    Database::Transaction tx(m_db);
    tx.query("DELETE FROM login_failures WHERE last_at < ?").bind(1, now - kForgetAfter).run();
    const Count fromClient = read(tx, "client", clientKey);
    const Count atEmail = read(tx, "email", byEmail);
    const Count pair = read(tx, "pair", byPair);
    // Many failures at one address slow down only the clients that failed there themselves.
    const int64_t pairWait =
        std::max(delay(pair.failures, kFreePerPair),
                 pair.failures > 0 ? delay(atEmail.failures, kFreePerEmail) : 0);
    const bool allowed = now >= fromClient.lastAt + delay(fromClient.failures, kFreePerClient) &&
                         now >= pair.lastAt + pairWait;
    add(tx, "client", clientKey, now);
    add(tx, "email", byEmail, now);
    add(tx, "pair", byPair, now);
    tx.commit();
    return allowed;
}

void FailedAttempts::passwordAccepted(std::string_view email, const std::string& client) {
    Database::Transaction tx(m_db);
    takeBack(tx, "client", Secrets::digest(client));
    takeBack(tx, "email", emailKey(email));
    tx.query("DELETE FROM login_failures WHERE scope = 'pair' AND key = ?")
        .bindBlob(1, pairKey(email, client))
        .run();
    tx.commit();
}

bool FailedAttempts::codesExhausted(int64_t accountId, int64_t now) {
    auto session = m_db.session();
    const Count codes = read(session, "code", accountKey(accountId));
    return codes.lastAt >= now - kCodeWindow && codes.failures >= kMaxCodes;
}

void FailedAttempts::beginCode(int64_t accountId, int64_t now) {
    Database::Transaction tx(m_db);
    // An old streak starts over rather than adding to the new one.
    tx.query("DELETE FROM login_failures WHERE scope = 'code' AND key = ? AND last_at < ?")
        .bindBlob(1, accountKey(accountId))
        .bind(2, now - kCodeWindow)
        .run();
    add(tx, "code", accountKey(accountId), now);
    tx.commit();
}

void FailedAttempts::codeAccepted(int64_t accountId) {
    auto session = m_db.session();
    takeBack(session, "code", accountKey(accountId));
}
