#include "WebLogins.h"

#include "Database.h"
#include "Secrets.h"

std::string WebLogins::issue(const Grant& grant, int64_t lifetime, int64_t now) {
    // The whole reply is the token, and a reply that starts with '-' is a status code.
    std::string token;
    do
        token = Secrets::randomToken(32);
    while (token.front() == '-');
    Database::Transaction tx(m_db);
    tx.query("DELETE FROM web_logins WHERE expires < ?").bind(1, now).run();
    tx.query("INSERT INTO web_logins (token_hash, account_id, needs_code, expires) "
             "VALUES (?, ?, ?, ?)")
        .bindBlob(1, Secrets::digest(token))
        .bind(2, grant.accountId)
        .bind(3, int64_t(grant.needsCode))
        .bind(4, now + lifetime)
        .run();
    tx.commit();
    return token;
}

std::optional<WebLogins::Grant> WebLogins::spend(std::string_view token, int64_t now) {
    if (token.empty())
        return std::nullopt;
    const std::string hash = Secrets::digest(token);
    Database::Transaction tx(m_db);
    std::optional<Grant> grant;
    {
        auto query = tx.query(
            "SELECT account_id, needs_code FROM web_logins WHERE token_hash = ? AND expires >= ?");
        query.bindBlob(1, hash).bind(2, now);
        if (query.step())
            grant = Grant{query.integer(0), query.integer(1) != 0};
    }
    tx.query("DELETE FROM web_logins WHERE token_hash = ?").bindBlob(1, hash).run();
    tx.commit();
    return grant;
}
