#include "WebSessions.h"

#include "Database.h"
#include "Secrets.h"

std::string WebSessions::start(int64_t accountId, int64_t now) {
    const std::string token = Secrets::randomToken(32);
    Database::Transaction tx(m_db);
    tx.query("DELETE FROM web_sessions WHERE expires < ?").bind(1, now).run();
    tx.query("INSERT INTO web_sessions (token_hash, account_id, expires) VALUES (?, ?, ?)")
        .bindBlob(1, Secrets::digest(token))
        .bind(2, accountId)
        .bind(3, now + kLifetime)
        .run();
    tx.query("DELETE FROM web_sessions WHERE account_id = ? AND token_hash NOT IN (SELECT "
             "token_hash FROM web_sessions WHERE account_id = ? ORDER BY expires DESC LIMIT ?)")
        .bind(1, accountId)
        .bind(2, accountId)
        .bind(3, kPerAccount)
        .run();
    tx.commit();
    return token;
}

std::optional<int64_t> WebSessions::accountFor(std::string_view token, int64_t now) {
    if (token.empty())
        return std::nullopt;
    auto session = m_db.session();
    auto query =
        session.query("SELECT account_id FROM web_sessions WHERE token_hash = ? AND expires >= ?");
    query.bindBlob(1, Secrets::digest(token)).bind(2, now);
    if (!query.step())
        return std::nullopt;
    return query.integer(0);
}

void WebSessions::end(std::string_view token) {
    auto session = m_db.session();
    session.query("DELETE FROM web_sessions WHERE token_hash = ?")
        .bindBlob(1, Secrets::digest(token))
        .run();
}
