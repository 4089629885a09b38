#pragma once

#include <cstdint>
#include <string>

struct Account {
    int64_t id = 0;
    std::string email;
    std::string passwordHash;
    int64_t type = 0;
    std::string expiry; // "YYYY-MM-DD", empty for never
    std::string apiKey;
    std::string totpSecret; // raw bytes; empty until two-factor login is set up
    int64_t totpLastStep = 0;
    bool requireTwoFactor = false;

    bool twoFactorEnabled() const { return !totpSecret.empty(); }
};
