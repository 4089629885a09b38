#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class Database;

// Browser logins: a random cookie token whose digest maps to an account for a day.
class WebSessions {
public:
    static constexpr int64_t kLifetime = 24 * 3600;
    // Live sessions an account keeps; a new one beyond them ends the oldest.
    static constexpr int64_t kPerAccount = 20;

    explicit WebSessions(Database& db) : m_db(db) {}

    std::string start(int64_t accountId, int64_t now);
    std::optional<int64_t> accountFor(std::string_view token, int64_t now);
    void end(std::string_view token);

private:
    Database& m_db;
};
