#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// multipart/form-data (RFC 7578) over a body held in memory. The parts are views into the body,
// so a file is never copied while its request is being answered.
namespace Multipart {

struct Part {
    std::string_view name;
    std::optional<std::string_view> fileName; // as sent, still to be cleaned
    std::string_view data;
};

// The boundary parameter of a Content-Type header; nullopt when it is not multipart/form-data.
std::optional<std::string> boundary(std::string_view contentType);

// Every part in order; nullopt when the body does not follow the format (no closing
// delimiter, a part without Content-Disposition, more than `maxParts` parts …).
std::optional<std::vector<Part>> parse(std::string_view body, std::string_view boundary,
                                       size_t maxParts = 16);

// The first part called `name`, if any.
const Part* find(const std::vector<Part>& parts, std::string_view name);

} // namespace Multipart
