#pragma once

#include <optional>
#include <string>
#include <string_view>

// RFC 4648 base32 without padding, the form authenticator apps take TOTP secrets in.
namespace Base32 {

std::string encode(std::string_view bytes);
// Accepts upper or lower case and ignores spaces and '=' padding; nullopt on any other character.
std::optional<std::string> decode(std::string_view text);

} // namespace Base32
