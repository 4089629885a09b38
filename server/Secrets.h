#pragma once

#include <string>
#include <string_view>

// Everything random or secret goes through libsodium.
namespace Secrets {

// Calls sodium_init(); false when the library cannot start (no entropy source).
bool initialize();

// `length` random characters from the URL-safe alphabet A-Z a-z 0-9 - _ (6 bits each).
std::string randomToken(size_t length);
// Random bytes, e.g. a TOTP secret.
std::string randomBytes(size_t length);

// A fast keyed-free digest (BLAKE2b-256) for looking up high-entropy tokens (API keys, session
// and reset tokens, recovery codes) without comparing the secret itself byte by byte.
std::string digest(std::string_view secret);

// Argon2id in libsodium's self-describing string form.
std::string hashPassword(std::string_view password);
bool verifyPassword(std::string_view hash, std::string_view password);
// A hash of no one's password, made on first use: checking a password against it costs what
// checking a real one does.
const std::string& decoyHash();

bool equal(std::string_view a, std::string_view b);

} // namespace Secrets
