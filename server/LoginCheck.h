#pragma once

#include "Account.h"

#include <optional>
#include <string_view>

struct Services;

// The password and two-factor decision shared by the API login and the web login form.
struct LoginCheck {
    enum class Outcome {
        LoggedIn,
        WrongPassword,
        CodeNeeded,
        WrongCode,
        TooManyCodes,
        SetupNeeded
    };

    Outcome outcome = Outcome::WrongPassword;
    std::optional<Account> account; // set for LoggedIn and SetupNeeded

    static LoginCheck run(Services& services, std::string_view email, std::string_view password,
                          std::string_view code, int64_t now);
};
