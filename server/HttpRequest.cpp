#include "HttpRequest.h"

#include <strings.h>

namespace {

const std::pair<std::string, std::string>* findHeader(const HttpRequest& req,
                                                      std::string_view name) {
    for (const auto& header : req.headers) {
        if (header.first.size() == name.size() &&
            ::strncasecmp(header.first.data(), name.data(), name.size()) == 0)
            return &header;
    }
    return nullptr;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Form decoding: '+' is a space, a broken escape stays as it is.
std::string decodeField(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

std::string HttpRequest::header(std::string_view name) const {
    const auto* found = findHeader(*this, name);
    return found ? found->second : std::string();
}

bool HttpRequest::hasHeader(std::string_view name) const {
    return findHeader(*this, name) != nullptr;
}

std::string HttpRequest::joinedHeader(std::string_view name) const {
    std::string joined;
    for (const auto& [key, value] : headers) {
        if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0)
            joined += (joined.empty() ? "" : ",") + value;
    }
    return joined;
}

std::string HttpRequest::param(std::string_view name) const {
    for (const auto& [key, value] : params) {
        if (key == name)
            return value;
    }
    return {};
}

bool HttpRequest::hasParam(std::string_view name) const {
    for (const auto& field : params) {
        if (field.first == name)
            return true;
    }
    return false;
}

void HttpRequest::addForm(std::string_view form) {
    while (!form.empty()) {
        const size_t end = std::min(form.find('&'), form.size());
        const std::string_view field = form.substr(0, end);
        form.remove_prefix(std::min(end + 1, form.size()));
        if (field.empty())
            continue;
        const size_t equals = field.find('=');
        if (equals == std::string_view::npos)
            params.emplace_back(decodeField(field), std::string());
        else
            params.emplace_back(decodeField(field.substr(0, equals)),
                                decodeField(field.substr(equals + 1)));
    }
}
