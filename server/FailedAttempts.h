#pragma once

#include <cstdint>

class Database;

// Counts wrong passwords and wrong two-factor codes per account in a sliding window.
class FailedAttempts {
public:
    enum class Kind { Password, Code };
    static constexpr int64_t kWindowSeconds = 15 * 60;
    static constexpr int kMaxCodes = 5;
    static constexpr int kMaxPasswords = 10;

    explicit FailedAttempts(Database& db) : m_db(db) {}

    void record(int64_t accountId, Kind kind, int64_t now);
    int recent(int64_t accountId, Kind kind, int64_t now);
    bool exhausted(int64_t accountId, Kind kind, int64_t now);

private:
    Database& m_db;
};
