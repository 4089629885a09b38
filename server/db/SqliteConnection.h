#pragma once

#include "Connection.h"

#include <map>
#include <memory>

struct sqlite3;

namespace db {

// A SQLite file in WAL mode. Admin commands run in separate processes and meet the server
// through WAL and busy_timeout.
class SqliteConnection : public Connection {
public:
    explicit SqliteConnection(const std::string& file);
    ~SqliteConnection() override;
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    Dialect dialect() const override { return Dialect::Sqlite; }
    Query& prepare(const std::string& sql) override;
    int64_t changes() const override;
    void begin() override;
    void commit() override;
    void rollback() override;
    void beginMigration() override;
    void endMigration(bool commit) override;
    void execute(const std::string& sql) override;
    int schemaVersion() override;
    // SQLite's row ids always follow the largest.
    void followIdentity(const std::string&) override {}
    void setSchemaVersion(int version) override;

private:
    void runOnce(const std::string& sql);
    void switchToWal();

    static constexpr int kBusyTimeoutMs = 5000;

    sqlite3* m_db = nullptr;
    std::map<std::string, std::unique_ptr<Query>, std::less<>> m_queries;
};

} // namespace db
