#pragma once

#include <string>
#include <string_view>

// One line per answered request on stderr: method, path and status.
namespace AccessLog {

// The path exactly as the client sent it, never its query (it may carry a key); bytes that
// could forge a line or drive a terminal are written as \xHH.
std::string line(std::string_view method, std::string_view target, int status);
void write(std::string_view method, std::string_view target, int status);

} // namespace AccessLog
