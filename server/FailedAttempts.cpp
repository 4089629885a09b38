#include "FailedAttempts.h"

#include "Database.h"

static const char* kindName(FailedAttempts::Kind kind) {
    return kind == FailedAttempts::Kind::Password ? "password" : "code";
}

void FailedAttempts::record(int64_t accountId, Kind kind, int64_t now) {
    Database::Transaction tx(m_db);
    tx.query("DELETE FROM failed_attempts WHERE account_id = ? AND at < ?")
        .bind(1, accountId)
        .bind(2, now - kWindowSeconds)
        .run();
    tx.query("INSERT INTO failed_attempts (account_id, kind, at) VALUES (?, ?, ?)")
        .bind(1, accountId)
        .bind(2, kindName(kind))
        .bind(3, now)
        .run();
    tx.commit();
}

int FailedAttempts::recent(int64_t accountId, Kind kind, int64_t now) {
    auto session = m_db.session();
    auto query = session.query(
        "SELECT COUNT(*) FROM failed_attempts WHERE account_id = ? AND kind = ? AND at > ?");
    query.bind(1, accountId).bind(2, kindName(kind)).bind(3, now - kWindowSeconds);
    query.step();
    return static_cast<int>(query.integer(0));
}

bool FailedAttempts::exhausted(int64_t accountId, Kind kind, int64_t now) {
    return recent(accountId, kind, now) >= (kind == Kind::Code ? kMaxCodes : kMaxPasswords);
}
