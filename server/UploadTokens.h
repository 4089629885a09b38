#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Database;

struct UploadToken {
    int64_t id = 0;
    std::string device;
    int64_t created = 0;
    int64_t lastUsed = 0; // 0 until its first upload
};

// Per-device tokens of custom uploader files. They stand for the account at /api/up and
// nowhere else; only their digest is kept, and every request looks them up afresh, so a revoke
// holds at once on every server on the database.
class UploadTokens {
public:
    static constexpr size_t kMaxDeviceBytes = 64;
    // Live tokens an account may hold; past them it revokes one first.
    static constexpr int64_t kPerAccount = 100;

    explicit UploadTokens(Database& db) : m_db(db) {}

    // The name trimmed; empty when it is empty, too long or holds a control character.
    static std::string deviceName(std::string_view text);

    // A new token for `device` (a deviceName()); nullopt when the account holds kPerAccount.
    std::optional<std::string> issue(int64_t accountId, const std::string& device, int64_t now);
    // The account of a live token, whose last use becomes `now`.
    std::optional<int64_t> use(std::string_view token, int64_t now);
    // Newest first.
    std::vector<UploadToken> list(int64_t accountId);
    bool revoke(int64_t accountId, int64_t id);

private:
    Database& m_db;
};
