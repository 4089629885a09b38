#include "SignUp.h"

#include "Services.h"

namespace SignUp {

Outcome run(Services& services, const std::string& client, std::string_view email,
            std::string_view password, int64_t now) {
    using Error = Accounts::CreateError;
    const ServerConfig& config = services.config;
    if (!config.registrationIsOpen())
        return Outcome::Closed;
    switch (Accounts::validate(email, password)) {
    case Error::BadEmail:
        return Outcome::BadEmail;
    case Error::WeakPassword:
        return Outcome::WeakPassword;
    case Error::None:
    case Error::Exists:
        break;
    }
    const int perDay = config.registrationsPerClient;
    if (!services.rates.take("register", client, 86400.0 / perDay, perDay, now))
        return Outcome::TooManyAccounts;
    const auto slot = services.hashes.admit(client, now);
    if (!slot)
        return Outcome::Throttled;
    switch (services.accounts.create(email, password, now)) {
    case Error::None:
        return Outcome::Created;
    case Error::Exists:
        return Outcome::Exists;
    case Error::BadEmail:
        return Outcome::BadEmail;
    case Error::WeakPassword:
        return Outcome::WeakPassword;
    }
    return Outcome::BadEmail;
}

} // namespace SignUp
