#pragma once

#include "Statement.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one SQLite connection of the process (WAL mode). Requests are short, so a single
// connection behind a mutex beats a pool on two cores; statements are prepared once and kept.
// Admin commands run in separate processes and meet the server through WAL and busy_timeout.
class Database {
public:
    explicit Database(const std::filesystem::path& file);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Exclusive access for the lifetime of the Session; nest nothing inside it.
    class Session {
    public:
        explicit Session(Database& db) : m_db(db), m_lock(db.m_mutex) {}
        Statement query(const std::string& sql) { return m_db.prepared(sql); }
        int64_t lastInsertId() const;
        int changes() const;

    private:
        Database& m_db;
        std::unique_lock<std::mutex> m_lock;
    };

    // Runs the Session's statements as one transaction; rolls back if an exception escapes.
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
    Statement prepared(const std::string& sql);
    void execute(const char* sql);
    void migrate();

    sqlite3* m_db = nullptr;
    std::mutex m_mutex;
    std::map<std::string, sqlite3_stmt*, std::less<>> m_statements;
};
