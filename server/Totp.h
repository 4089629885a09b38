#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// RFC 6238 time-based one-time codes: HMAC-SHA1, 30-second steps, 6 digits.
namespace Totp {

constexpr int64_t kStepSeconds = 30;

int64_t stepAt(int64_t unixSeconds);
// The code for one step, `digits` long with leading zeros.
std::string code(std::string_view secret, int64_t step, int digits = 6);
// The step the code belongs to when it matches the step of `unixSeconds` or one either side.
std::optional<int64_t> matchingStep(std::string_view secret, std::string_view code,
                                    int64_t unixSeconds);

std::string otpauthUri(std::string_view issuer, std::string_view account, std::string_view secret);

} // namespace Totp
