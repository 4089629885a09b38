#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class Database;

// Wrong passwords and wrong two-factor codes, counted before the check so that nothing can
// guess faster than it is counted. Passwords back off per client, per address asked for and
// per pair of both, and never because of what other clients did: a guesser elsewhere cannot
// lock the owner out. Codes (which need the password first) are limited per account.
class FailedAttempts {
public:
    // Counts drop to zero this long after the last failure.
    static constexpr int64_t kForgetAfter = 3600;
    static constexpr int64_t kMaxDelay = 15 * 60;
    // Failures before the back-off starts.
    static constexpr int kFreePerPair = 5;
    static constexpr int kFreePerClient = 20;
    static constexpr int kFreePerEmail = 10;
    static constexpr int64_t kCodeWindow = 15 * 60;
    static constexpr int kMaxCodes = 5;

    explicit FailedAttempts(Database& db) : m_db(db) {}

    // Seconds to wait after the last failure: none for the first `free`, then 2, 4, 8, …
    static int64_t delay(int64_t failures, int free);

    // Counts a password attempt of `client` at `email` (normalised; it may name no account)
    // as failed, and says whether its back-off allowed it. Throws DatabaseError when the
    // attempt cannot be recorded.
    bool beginPassword(std::string_view email, const std::string& client, int64_t now);
    // The password was right: the pair forgets its failures, the others this one.
    void passwordAccepted(std::string_view email, const std::string& client);

    bool codesExhausted(int64_t accountId, int64_t now);
    void beginCode(int64_t accountId, int64_t now);
    void codeAccepted(int64_t accountId);

private:
    Database& m_db;
};
