#pragma once

#include "Connection.h"

#include <map>
#include <memory>

struct pg_conn;

namespace db {

class PostgresQuery;

// A connection to a PostgreSQL server through libpq. A connection the server dropped is
// opened again on its next statement; statements outside a transaction are then retried once.
class PostgresConnection : public Connection {
public:
    // Throws DatabaseError, naming the server (without its password), when it cannot connect.
    explicit PostgresConnection(const std::string& url);
    ~PostgresConnection() override;
    PostgresConnection(const PostgresConnection&) = delete;
    PostgresConnection& operator=(const PostgresConnection&) = delete;

    Dialect dialect() const override { return Dialect::Postgres; }
    Query& prepare(const std::string& sql) override;
    int64_t changes() const override { return m_changes; }
    void begin() override;
    void commit() override;
    void rollback() override;
    void beginMigration() override;
    void endMigration(bool commit) override;
    void execute(const std::string& sql) override;
    int schemaVersion() override;
    void followIdentity(const std::string& table) override;
    void setSchemaVersion(int version) override;

    // The address with any password left out, for messages.
    static std::string redacted(const std::string& url);

private:
    friend class PostgresQuery;

    void connect();
    void reconnect(const std::string& why);
    bool lost() const;
    void command(const char* sql);

    std::string m_url;
    pg_conn* m_conn = nullptr;
    // Counts reconnections: statements prepared on an older connection are prepared again.
    uint64_t m_generation = 0;
    bool m_inTransaction = false;
    int64_t m_changes = 0;
    std::map<std::string, std::unique_ptr<PostgresQuery>, std::less<>> m_queries;
};

} // namespace db
