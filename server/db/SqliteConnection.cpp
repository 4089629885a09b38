#include "SqliteConnection.h"

#include "Database.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

namespace db {

namespace {

class SqliteQuery : public Query {
public:
    SqliteQuery(sqlite3* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}
    ~SqliteQuery() override { sqlite3_finalize(m_stmt); }

    void bindInteger(int index, int64_t value) override {
        check(sqlite3_bind_int64(m_stmt, index, value));
    }
    void bindText(int index, std::string_view text) override {
        check(sqlite3_bind_text64(m_stmt, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                  SQLITE_UTF8));
    }
    void bindBlob(int index, std::string_view bytes) override {
        check(sqlite3_bind_blob64(m_stmt, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
    }
    void bindNull(int index) override { check(sqlite3_bind_null(m_stmt, index)); }

    bool step() override {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw DatabaseError(sqlite3_errmsg(m_db));
    }
    int64_t integer(int column) const override { return sqlite3_column_int64(m_stmt, column); }
    std::string text(int column) const override {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
        const int size = sqlite3_column_bytes(m_stmt, column);
        return data ? std::string(data, size) : std::string();
    }
    bool isNull(int column) const override {
        return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
    }
    void reset() override {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }

private:
    void check(int rc) const {
        if (rc != SQLITE_OK)
            throw DatabaseError(sqlite3_errmsg(m_db));
    }

    sqlite3* m_db;
    sqlite3_stmt* m_stmt;
};

} // namespace

SqliteConnection::SqliteConnection(const std::string& file) {
    if (sqlite3_open_v2(file.c_str(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        throw DatabaseError("cannot open " + file + ": " + message);
    }
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    switchToWal();
    // WAL + NORMAL survives a process crash; only a power cut can lose the last commits. Every
    // link served counts a view, so a sync per commit would bound the links served by the
    // disk; a record lost that way leaves a synced file behind its intent, written earlier,
    // which the sweep removes, never a record without its file.
    execute("PRAGMA synchronous = NORMAL");
    execute("PRAGMA foreign_keys = ON");
}

SqliteConnection::~SqliteConnection() {
    m_queries.clear();
    sqlite3_close(m_db);
}

Query& SqliteConnection::prepare(const std::string& sql) {
    auto found = m_queries.find(sql);
    if (found == m_queries.end()) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(m_db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
            SQLITE_OK)
            throw DatabaseError(sqlite3_errmsg(m_db));
        found = m_queries.emplace(sql, std::make_unique<SqliteQuery>(m_db, stmt)).first;
    }
    return *found->second;
}

int64_t SqliteConnection::changes() const {
    return sqlite3_changes64(m_db);
}

void SqliteConnection::switchToWal() {
    // Switching a new file to WAL needs an exclusive lock, and SQLite answers a contended switch
    // with "locked" at once instead of calling the busy handler: servers starting together retry.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    const char* sql = "PRAGMA journal_mode = WAL";
    int rc = SQLITE_BUSY;
    while ((rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr)) == SQLITE_BUSY &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (rc != SQLITE_OK)
        execute(sql); // reports the error with SQLite's words
}

void SqliteConnection::execute(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw DatabaseError(message);
    }
}

void SqliteConnection::runOnce(const std::string& sql) {
    Query& query = prepare(sql);
    try {
        query.step();
    } catch (const DatabaseError&) {
        query.reset();
        throw;
    }
    query.reset();
}

void SqliteConnection::begin() {
    // IMMEDIATE takes the write lock now, so a transaction never fails half-way on it.
    runOnce("BEGIN IMMEDIATE");
}

void SqliteConnection::commit() {
    runOnce("COMMIT");
}

void SqliteConnection::rollback() {
    runOnce("ROLLBACK");
}

void SqliteConnection::beginMigration() {
    execute("BEGIN IMMEDIATE");
}

void SqliteConnection::endMigration(bool commit) {
    execute(commit ? "COMMIT" : "ROLLBACK");
}

int SqliteConnection::schemaVersion() {
    Query& query = prepare("PRAGMA user_version");
    query.step();
    const auto version = static_cast<int>(query.integer(0));
    query.reset();
    return version;
}

void SqliteConnection::setSchemaVersion(int version) {
    execute("PRAGMA user_version = " + std::to_string(version));
}

} // namespace db
