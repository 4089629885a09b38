#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct Services;

// Creating an account from the web: only while registration is open, and only a few a day
// from one client address, so that nobody can fill the disk with accounts.
namespace SignUp {

enum class Outcome {
    Created,
    Closed,
    TooManyAccounts, // this client made its share today
    Throttled,       // over its hashing budget
    BadEmail,
    WeakPassword,
    Exists
};

// `client` is the ClientAddress key. Throws DatabaseError when nothing can be recorded.
Outcome run(Services& services, const std::string& client, std::string_view email,
            std::string_view password, int64_t now);

} // namespace SignUp
