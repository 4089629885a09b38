#include "Database.h"

#include <sqlite3.h>

namespace {

// Version 1 of the schema. Times are Unix seconds (UTC).
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
    id INTEGER PRIMARY KEY,
    email TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    account_type INTEGER NOT NULL DEFAULT 0,
    expiry TEXT,
    api_key TEXT NOT NULL,
    api_key_hash BLOB NOT NULL UNIQUE,
    totp_secret BLOB,
    totp_pending BLOB,
    totp_last_step INTEGER NOT NULL DEFAULT 0,
    require_2fa INTEGER NOT NULL DEFAULT 0,
    reset_token_hash BLOB,
    reset_expires INTEGER,
    created INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS recovery_codes (
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    code_hash BLOB NOT NULL,
    PRIMARY KEY (account_id, code_hash)
);
CREATE TABLE IF NOT EXISTS uploads (
    id INTEGER PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    code TEXT NOT NULL UNIQUE,
    file_name TEXT NOT NULL,
    content_type TEXT NOT NULL,
    size INTEGER NOT NULL,
    views INTEGER NOT NULL DEFAULT 0,
    created INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS uploads_by_account ON uploads(account_id, id DESC);
CREATE TABLE IF NOT EXISTS failed_attempts (
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    kind TEXT NOT NULL,
    at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS failed_attempts_by_account ON failed_attempts(account_id, kind, at);
CREATE TABLE IF NOT EXISTS web_sessions (
    token_hash BLOB PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    expires INTEGER NOT NULL
);
)sql";

// Version 2: back-off counters instead of a hard lockout, rate buckets, one-use web logins.
constexpr const char* kSchema2 = R"sql(
DROP TABLE IF EXISTS failed_attempts;
CREATE TABLE IF NOT EXISTS login_failures (
    scope TEXT NOT NULL,
    key BLOB NOT NULL,
    failures INTEGER NOT NULL,
    last_at INTEGER NOT NULL,
    PRIMARY KEY (scope, key)
);
CREATE INDEX IF NOT EXISTS login_failures_by_age ON login_failures(last_at);
CREATE TABLE IF NOT EXISTS rate_limits (
    scope TEXT NOT NULL,
    key TEXT NOT NULL,
    due INTEGER NOT NULL, -- Unix milliseconds
    PRIMARY KEY (scope, key)
);
CREATE INDEX IF NOT EXISTS rate_limits_by_due ON rate_limits(due);
CREATE TABLE IF NOT EXISTS web_logins (
    token_hash BLOB PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    needs_code INTEGER NOT NULL,
    expires INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS web_logins_by_account ON web_logins(account_id);
CREATE INDEX IF NOT EXISTS web_sessions_by_account ON web_sessions(account_id);
)sql";

} // namespace

Database::Database(const std::filesystem::path& file) {
    if (sqlite3_open_v2(file.c_str(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        throw DatabaseError("cannot open " + file.string() + ": " + message);
    }
    sqlite3_busy_timeout(m_db, 5000);
    execute("PRAGMA journal_mode = WAL");
    // WAL + NORMAL survives a process crash; only a power cut can lose the last commits.
    execute("PRAGMA synchronous = NORMAL");
    execute("PRAGMA foreign_keys = ON");
    migrate();
}

Database::~Database() {
    for (auto& [sql, stmt] : m_statements)
        sqlite3_finalize(stmt);
    sqlite3_close(m_db);
}

void Database::execute(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw DatabaseError(message);
    }
}

void Database::migrate() {
    execute("BEGIN IMMEDIATE");
    try {
        execute(kSchema);
        execute(kSchema2);
        execute("PRAGMA user_version = 2");
        execute("COMMIT");
    } catch (...) {
        execute("ROLLBACK");
        throw;
    }
}

Statement Database::prepared(const std::string& sql) {
    auto found = m_statements.find(sql);
    if (found == m_statements.end()) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(m_db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
            SQLITE_OK)
            throw DatabaseError(sqlite3_errmsg(m_db));
        found = m_statements.emplace(sql, stmt).first;
    }
    return Statement(m_db, found->second);
}

int64_t Database::Session::lastInsertId() const {
    return sqlite3_last_insert_rowid(m_db.m_db);
}

int Database::Session::changes() const {
    return sqlite3_changes(m_db.m_db);
}

Database::Transaction::Transaction(Database& db) : Session(db) {
    query("BEGIN IMMEDIATE").run();
}

Database::Transaction::~Transaction() {
    if (!m_done) {
        try {
            query("ROLLBACK").run();
        } catch (const DatabaseError&) {
            // Nothing more to undo: SQLite rolls back by itself when a statement fails hard.
        }
    }
}

void Database::Transaction::commit() {
    query("COMMIT").run();
    m_done = true;
}
