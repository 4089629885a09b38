/*
 * Decides a login in two stages: the password, then the second factor for accounts that have one.
 * Each stage registers its attempt before checking the secret and reports success afterwards; a
 * database error while registering refuses the login.
 */
#include "LoginCheck.h"

#include "Secrets.h"
#include "Services.h"

#include <cstdio>

namespace {

LoginCheck::Outcome unavailable(const DatabaseError& error) {
    std::fprintf(stderr, "cannot record a login attempt, refused it: %s\n", error.what());
    return LoginCheck::Outcome::Unavailable;
}

} // namespace

LoginCheck LoginCheck::run(Services& services, const std::string& client, std::string_view email,
                           std::string_view password, std::string_view code, int64_t now) {
    LoginCheck result;
    const std::string normalized = Accounts::normalizeEmail(email);
    std::optional<Account> account;
    bool allowed = false;
    {
        // The slot lives until this block ends, so it covers the password hash but is not held
        // during the second factor.
        HashGate::Slot slot;
        try {
            slot = services.hashes.admit(client, now);
            if (!slot)
                return result;
            account = services.accounts.byEmail(normalized);
            allowed = services.attempts.beginPassword(normalized, client, now);
        } catch (const DatabaseError& error) {
            result.outcome = unavailable(error);
            return result;
        }
        // With no account or a refused attempt, the decoy is hashed instead, and `check` still
        // rejects the login even if the password matched the decoy.
        const bool check = allowed && account;
        const bool right =
            Secrets::verifyPassword(check ? account->passwordHash : Secrets::decoyHash(), password);
        if (!check || !right)
            return result;
    }
    services.attempts.passwordAccepted(normalized, client);
    if (account->twoFactorEnabled()) {
        // On any other outcome the caller gets no account, although the password was right.
        result.outcome = secondFactor(services, *account, code, now);
        if (result.outcome != Outcome::LoggedIn)
            return result;
    }
    result.outcome = account->requireTwoFactor && !account->twoFactorEnabled()
                         ? Outcome::SetupNeeded
                         : Outcome::LoggedIn;
    result.account = std::move(account);
    return result;
}

LoginCheck::Outcome LoginCheck::secondFactor(Services& services, const Account& account,
                                             std::string_view code, int64_t now) {
    // Tested before the empty code, so an exhausted account answers TooManyCodes even when no code
    // was sent. An empty code returns before beginCode and uses up no attempt.
    if (services.attempts.codesExhausted(account.id, now))
        return Outcome::TooManyCodes;
    if (code.empty())
        return Outcome::CodeNeeded;
    try {
        services.attempts.beginCode(account.id, now);
    } catch (const DatabaseError& error) {
        return unavailable(error);
    }
    if (!services.accounts.acceptSecondFactor(account, code, now))
        return Outcome::WrongCode;
    services.attempts.codeAccepted(account.id);
    return Outcome::LoggedIn;
}
