#include "Database.h"

#include "db/Migrations.h"
#include "db/PostgresConnection.h"
#include "db/SqliteConnection.h"

bool Database::isPostgres(const std::string& url) {
    return url.starts_with("postgresql://") || url.starts_with("postgres://");
}

std::string Database::sqliteFile(const std::string& url) {
    return url.starts_with("sqlite:") ? url.substr(7) : url;
}

std::string Database::describe(const std::string& url) {
    return isPostgres(url) ? db::PostgresConnection::redacted(url) : "sqlite:" + sqliteFile(url);
}

Database::Database(const std::string& url, int poolSize) {
    if (isPostgres(url)) {
        for (int i = 0; i < std::max(poolSize, 1); ++i)
            m_connections.push_back(std::make_unique<db::PostgresConnection>(url));
    } else {
        m_connections.push_back(std::make_unique<db::SqliteConnection>(sqliteFile(url)));
    }
    db::Migrations::apply(*m_connections.front());
    for (const auto& connection : m_connections)
        m_idle.push_back(connection.get());
}

Database::~Database() = default;

db::Connection* Database::acquire() {
    std::unique_lock lock(m_mutex);
    m_returned.wait(lock, [this] { return !m_idle.empty(); });
    db::Connection* connection = m_idle.back();
    m_idle.pop_back();
    return connection;
}

void Database::release(db::Connection* connection) {
    {
        std::lock_guard lock(m_mutex);
        m_idle.push_back(connection);
    }
    m_returned.notify_one();
}

Database::Session::Session(Database& db) : m_db(db), m_connection(db.acquire()) {}

Database::Session::~Session() {
    m_db.release(m_connection);
}

Statement Database::Session::query(const std::string& sql) {
    return Statement(m_connection->prepare(sql));
}

int64_t Database::Session::changes() const {
    return m_connection->changes();
}

Database::Transaction::Transaction(Database& db) : Session(db) {
    connection().begin();
}

Database::Transaction::~Transaction() {
    if (!m_done) {
        try {
            connection().rollback();
        } catch (const DatabaseError&) {
            // Nothing more to undo: the engine rolled back by itself when a statement failed
            // hard, or the connection is gone and took the transaction with it.
        }
    }
}

void Database::Transaction::commit() {
    connection().commit();
    m_done = true;
}
