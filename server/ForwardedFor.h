#pragma once

#include <optional>
#include <string>
#include <string_view>

// Reads X-Forwarded-For as a proxy in front leaves it: all its lines joined with commas, the
// last entry being the one that proxy appended. Only a valid address counts; a port after it
// (203.0.113.7:4711, [2001:db8::1]:443) is dropped.
namespace ForwardedFor {

// The last entry as a numeric address; nullopt when it is missing or no address.
std::optional<std::string> lastAddress(std::string_view joinedLines);

} // namespace ForwardedFor
