#include "ForwardedFor.h"

#include <arpa/inet.h>

namespace ForwardedFor {

namespace {

bool isAddress(const std::string& text, int family) {
    unsigned char bytes[sizeof(in6_addr)];
    return inet_pton(family, text.c_str(), bytes) == 1;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::optional<std::string> lastAddress(std::string_view joinedLines) {
    const size_t comma = joinedLines.rfind(',');
    std::string_view last =
        trimmed(comma == std::string_view::npos ? joinedLines : joinedLines.substr(comma + 1));
    if (last.starts_with('[')) {
        const size_t close = last.find(']');
        if (close == std::string_view::npos || (close + 1 < last.size() && last[close + 1] != ':'))
            return std::nullopt;
        const std::string inside(last.substr(1, close - 1));
        return isAddress(inside, AF_INET6) ? std::optional(inside) : std::nullopt;
    }
    std::string text(last);
    if (isAddress(text, AF_INET6))
        return text;
    // One colon can only be IPv4 with a port.
    const size_t colon = text.find(':');
    if (colon != std::string::npos && text.find(':', colon + 1) == std::string::npos)
        text.resize(colon);
    return isAddress(text, AF_INET) ? std::optional(text) : std::nullopt;
}

} // namespace ForwardedFor
