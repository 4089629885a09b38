#pragma once

#include <string_view>

// Rules for the text of HTTP header values, shared by the parsers of heads, ranges and parts.
namespace HeaderText {

// Without the optional white space (spaces and tabs) at both ends.
std::string_view trim(std::string_view text);
// ASCII only: header names and tokens are ASCII.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

} // namespace HeaderText
