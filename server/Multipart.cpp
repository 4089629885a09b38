#include "Multipart.h"

#include <algorithm>

namespace Multipart {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// One `key=value` or `key="value"` parameter after a header's first `;`. Quoted values end at
// the next quote: senders of this API write a quote inside a name as %22.
std::optional<std::string_view> parameter(std::string_view header, std::string_view key) {
    size_t pos = header.find(';');
    while (pos != std::string_view::npos) {
        std::string_view rest = trim(header.substr(pos + 1));
        const size_t equals = rest.find('=');
        if (equals == std::string_view::npos)
            return std::nullopt;
        const std::string_view name = trim(rest.substr(0, equals));
        std::string_view value = rest.substr(equals + 1);
        size_t end;
        if (!value.empty() && value.front() == '"') {
            end = value.find('"', 1);
            if (end == std::string_view::npos)
                return std::nullopt;
            value = value.substr(1, end - 1);
            end += 1;
        } else {
            end = std::min(value.find(';'), value.size());
            value = trim(value.substr(0, end));
        }
        if (equalsIgnoringCase(name, key))
            return value;
        const size_t consumed = (rest.data() - header.data()) + equals + 1 + end;
        pos = header.find(';', consumed);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> boundary(std::string_view contentType) {
    const std::string_view type = trim(contentType.substr(0, contentType.find(';')));
    if (!equalsIgnoringCase(type, "multipart/form-data"))
        return std::nullopt;
    const auto value = parameter(contentType, "boundary");
    // RFC 2046: 1 to 70 characters.
    if (!value || value->empty() || value->size() > 70)
        return std::nullopt;
    return std::string(*value);
}

std::optional<std::vector<Part>> parse(std::string_view body, std::string_view boundary,
                                       size_t maxParts) {
    const std::string delimiter = "--" + std::string(boundary);
    const std::string separator = "\r\n" + delimiter;
    // A preamble is allowed; the first delimiter starts the body or a line.
    size_t pos = body.starts_with(delimiter) ? 0 : body.find(separator);
    if (pos == std::string_view::npos)
        return std::nullopt;
    pos += body.starts_with(delimiter) ? delimiter.size() : separator.size();

    std::vector<Part> parts;
    while (true) {
        const std::string_view after = body.substr(pos);
        if (after.starts_with("--"))
            return parts;
        if (!after.starts_with("\r\n") || parts.size() == maxParts)
            return std::nullopt;
        pos += 2;
        // Content-Disposition is required, so a part cannot start with its blank line.
        if (body.substr(pos).starts_with("\r\n"))
            return std::nullopt;
        const size_t headersEnd = body.find("\r\n\r\n", pos);
        if (headersEnd == std::string_view::npos)
            return std::nullopt;
        std::optional<Part> part;
        std::string_view headers = body.substr(pos, headersEnd - pos);
        while (!headers.empty()) {
            const size_t lineEnd = std::min(headers.find("\r\n"), headers.size());
            const std::string_view line = headers.substr(0, lineEnd);
            headers.remove_prefix(std::min(lineEnd + 2, headers.size()));
            const size_t colon = line.find(':');
            if (colon == std::string_view::npos)
                return std::nullopt;
            if (!equalsIgnoringCase(trim(line.substr(0, colon)), "Content-Disposition"))
                continue;
            const std::string_view value = line.substr(colon + 1);
            const auto name = parameter(value, "name");
            if (!name || !equalsIgnoringCase(trim(value.substr(0, value.find(';'))), "form-data"))
                return std::nullopt;
            part = Part{*name, parameter(value, "filename"), {}};
        }
        if (!part)
            return std::nullopt;
        const size_t dataStart = headersEnd + 4;
        const size_t dataEnd = body.find(separator, dataStart);
        if (dataEnd == std::string_view::npos)
            return std::nullopt;
        part->data = body.substr(dataStart, dataEnd - dataStart);
        parts.push_back(*part);
        pos = dataEnd + separator.size();
    }
}

const Part* find(const std::vector<Part>& parts, std::string_view name) {
    for (const Part& part : parts) {
        if (part.name == name)
            return &part;
    }
    return nullptr;
}

} // namespace Multipart
