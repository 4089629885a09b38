#pragma once

#include "Account.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Database;

// Accounts, their API keys, password resets and two-factor secrets.
class Accounts {
public:
    explicit Accounts(Database& db) : m_db(db) {}

    enum class CreateError { None, BadEmail, WeakPassword, Exists };
    static constexpr size_t kMinPasswordLength = 8;

    // Trimmed and lower-cased; empty when the text is no plausible address.
    static std::string normalizeEmail(std::string_view email);

    // The checks of create() that need no hashing.
    static CreateError validate(std::string_view email, std::string_view password);
    CreateError create(std::string_view email, std::string_view password, int64_t now);
    std::optional<Account> byEmail(std::string_view email);
    std::optional<Account> byKey(std::string_view apiKey);
    std::optional<Account> byId(int64_t id);

    bool setType(std::string_view email, int64_t type, const std::string& expiry);
    bool setRequireTwoFactor(std::string_view email);
    // Turns two-factor login off (its secret and recovery codes gone) and ends every web
    // session, for an owner who lost the device or was locked out by someone else's secret.
    bool resetTwoFactor(std::string_view email);
    // A one-time token for the reset page, valid for an hour; nullopt for an unknown address.
    std::optional<std::string> issueResetToken(std::string_view email, int64_t now);
    // Also ends every web session, replaces the API key and voids its web-login and upload
    // tokens: whoever knew the old password may have kept any of them.
    bool resetPassword(std::string_view email, std::string_view token, std::string_view newPassword,
                       int64_t now);
    // A new API key; the old one and its web-login tokens stop working at once, and so does
    // every web session but `keepSession` (the browser that asked, if any).
    std::string replaceKey(int64_t accountId, std::string_view keepSession = {});

    // Two-factor set-up: a pending secret until the user proves their app has it.
    std::string pendingSecret(int64_t accountId);
    // Turns two-factor login on when `code` matches the pending secret; returns the recovery codes.
    std::optional<std::vector<std::string>> confirmTwoFactor(int64_t accountId,
                                                             std::string_view code, int64_t now);
    // A current TOTP code not used before, or an unused recovery code (which is then spent).
    bool acceptSecondFactor(const Account& account, std::string_view code, int64_t now);

private:
    Database& m_db;
};
