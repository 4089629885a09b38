#include "ByteRange.h"

#include "HeaderText.h"

#include <charconv>
#include <limits>
#include <optional>
#include <strings.h>

namespace {

// Digits only; a number too large for 64 bits counts as the largest one.
std::optional<uint64_t> number(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size())
        return std::nullopt;
    if (ec == std::errc::result_out_of_range)
        return std::numeric_limits<uint64_t>::max();
    return ec == std::errc() ? std::optional(value) : std::nullopt;
}

} // namespace

ByteRange ByteRange::choose(std::string_view header, uint64_t size) {
    const ByteRange whole{Kind::Whole, 0, size};
    constexpr std::string_view unit = "bytes=";
    if (header.size() < unit.size() || ::strncasecmp(header.data(), unit.data(), unit.size()) != 0)
        return whole;
    const std::string_view spec = HeaderText::trim(header.substr(unit.size()));
    const size_t dash = spec.find('-');
    if (dash == std::string_view::npos || spec.find(',') != std::string_view::npos)
        return whole;
    const auto first = number(spec.substr(0, dash));
    const auto last = number(spec.substr(dash + 1));
    if (!first) {
        // bytes=-N: the last N bytes.
        if (!last || dash != 0)
            return whole;
        if (*last == 0 || size == 0)
            return {Kind::Unsatisfiable, 0, 0};
        const uint64_t length = std::min(*last, size);
        return {Kind::Part, size - length, length};
    }
    if (dash + 1 < spec.size() && (!last || *last < *first))
        return whole;
    if (*first >= size)
        return {Kind::Unsatisfiable, 0, 0};
    const uint64_t end = last ? std::min(*last, size - 1) : size - 1;
    return {Kind::Part, *first, end - *first + 1};
}
