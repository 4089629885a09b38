#pragma once

#include "Statement.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace db {
class Connection;
}

class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The metadata database: a SQLite file (a path, or sqlite:PATH) or a PostgreSQL server
// (postgresql://…). SQLite gets one connection: requests are short, so one connection behind
// a lock beats a pool on its single writer. PostgreSQL gets `poolSize` connections.
class Database {
public:
    // Opens the database and brings its schema up to date. Throws DatabaseError.
    explicit Database(const std::string& url, int poolSize = 1);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    static bool isPostgres(const std::string& url);
    // The file of a SQLite address: the path itself or what follows sqlite:.
    static std::string sqliteFile(const std::string& url);
    // The address for messages: no password.
    static std::string describe(const std::string& url);

    // One connection for the lifetime of the Session; nest nothing inside it.
    class Session {
    public:
        explicit Session(Database& db);
        ~Session();
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;
        Statement query(const std::string& sql);
        // Rows changed by the last statement run.
        int64_t changes() const;

    protected:
        db::Connection& connection() { return *m_connection; }

    private:
        Database& m_db;
        db::Connection* m_connection;
    };

    // The Session's statements as one transaction; rolls back if an exception escapes.
    // Write transactions run one at a time, across every process on the same database.
    class Transaction : public Session {
    public:
        explicit Transaction(Database& db);
        ~Transaction();
        void commit();

    private:
        bool m_done = false;
    };

    Session session() { return Session(*this); }

private:
    db::Connection* acquire();
    void release(db::Connection* connection);

    std::vector<std::unique_ptr<db::Connection>> m_connections;
    std::mutex m_mutex;
    std::condition_variable m_returned;
    std::vector<db::Connection*> m_idle;
};
