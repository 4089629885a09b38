#pragma once

#include "Account.h"

#include <optional>
#include <string>
#include <string_view>

struct Services;

// The password and two-factor decision shared by the API login and the web login form.
// Every password answer costs one hash, whether the address has an account, the client is
// backing off or the password is wrong, so neither the time nor the text tells them apart.
struct LoginCheck {
    enum class Outcome {
        LoggedIn,
        WrongPassword, // also: this client is backing off, or is over its hashing budget
        CodeNeeded,
        WrongCode,
        TooManyCodes,
        SetupNeeded,
        Unavailable // the attempt could not be recorded, so it was not checked
    };

    Outcome outcome = Outcome::WrongPassword;
    std::optional<Account> account; // set for LoggedIn and SetupNeeded

    // `client` is the ClientAddress key of the requesting client.
    static LoginCheck run(Services& services, const std::string& client, std::string_view email,
                          std::string_view password, std::string_view code, int64_t now);

    // The second factor alone, for an account whose password (or key) was right: LoggedIn,
    // CodeNeeded, WrongCode, TooManyCodes or Unavailable.
    static Outcome secondFactor(Services& services, const Account& account, std::string_view code,
                                int64_t now);
};
