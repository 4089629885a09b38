#pragma once

#include "QuonkKit/AuthResult.h"

// The answer to a password login.
struct LoginReply {
    enum class Kind { LoggedIn, WrongPassword, CodeNeeded, WrongCode, TooManyCodes, SetupNeeded };

    Kind kind = Kind::WrongPassword;
    // Present exactly for LoggedIn.
    std::optional<AuthResult> account;

    static LoginReply loggedIn(AuthResult account) { return {Kind::LoggedIn, std::move(account)}; }
    static LoginReply of(Kind kind) { return {kind, std::nullopt}; }

    // Throws QuonkError::unexpectedResponse when the first field is not a number.
    static LoginReply parse(const QString& reply);

    friend bool operator==(const LoginReply&, const LoginReply&) = default;
};
