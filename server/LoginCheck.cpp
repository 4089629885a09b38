#include "LoginCheck.h"

#include "Secrets.h"
#include "Services.h"

LoginCheck LoginCheck::run(Services& services, std::string_view email, std::string_view password,
                           std::string_view code, int64_t now) {
    using Kind = FailedAttempts::Kind;
    LoginCheck result;
    auto account = services.accounts.byEmail(email);
    if (!account) {
        // Hash anyway, so that the time taken does not tell which addresses have accounts.
        static const std::string unused = Secrets::hashPassword("no account has this password");
        Secrets::verifyPassword(unused, password);
        return result;
    }
    if (services.attempts.exhausted(account->id, Kind::Password, now))
        return result;
    if (!Secrets::verifyPassword(account->passwordHash, password)) {
        services.attempts.record(account->id, Kind::Password, now);
        return result;
    }
    if (account->twoFactorEnabled()) {
        if (services.attempts.exhausted(account->id, Kind::Code, now)) {
            result.outcome = Outcome::TooManyCodes;
            return result;
        }
        if (code.empty()) {
            result.outcome = Outcome::CodeNeeded;
            return result;
        }
        if (!services.accounts.acceptSecondFactor(*account, code, now)) {
            services.attempts.record(account->id, Kind::Code, now);
            result.outcome = Outcome::WrongCode;
            return result;
        }
    }
    result.outcome = account->requireTwoFactor && !account->twoFactorEnabled()
                         ? Outcome::SetupNeeded
                         : Outcome::LoggedIn;
    result.account = std::move(account);
    return result;
}
