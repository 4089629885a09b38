#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class Database;

// One-use tokens that sign a browser in, so that no API key has to travel in an address.
// The client gets one for its key over the API; the sign-in page swaps it for another that
// only its own form carries. A token that stands for a key alone still needs the second factor.
class WebLogins {
public:
    static constexpr int64_t kApiLifetime = 60;
    static constexpr int64_t kPageLifetime = 10 * 60;
    // Tokens one account may get over the API: a burst, then one every interval (seconds).
    static constexpr int kIssueBurst = 10;
    static constexpr double kIssueInterval = 6;
    // Sign-in pages and their forms one client may use: a burst, then one every interval.
    static constexpr int kPageBurst = 60;
    static constexpr double kPageInterval = 1;

    struct Grant {
        int64_t accountId = 0;
        bool needsCode = false;
    };

    explicit WebLogins(Database& db) : m_db(db) {}

    // URL-safe, 192 bits.
    std::string issue(const Grant& grant, int64_t lifetime, int64_t now);
    // The grant of a token not spent and not expired; the token is spent either way.
    std::optional<Grant> spend(std::string_view token, int64_t now);

private:
    Database& m_db;
};
