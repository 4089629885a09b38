#include "Multipart.h"

#include "HeaderText.h"

#include <algorithm>
#include <cstring>

namespace Multipart {

namespace {

// glibc's memmem skips through long stretches of data far faster than a search for the first
// character and a compare at each of its places.
size_t find(std::string_view haystack, std::string_view needle) {
    const void* at = ::memmem(haystack.data(), haystack.size(), needle.data(), needle.size());
    return at ? static_cast<size_t>(static_cast<const char*>(at) - haystack.data())
              : std::string_view::npos;
}

// One `key=value` or `key="value"` parameter after a header's first `;`. Quoted values end at
// the next quote: senders of this API write a quote inside a name as %22.
std::optional<std::string_view> parameter(std::string_view header, std::string_view key) {
    size_t pos = header.find(';');
    while (pos != std::string_view::npos) {
        std::string_view rest = HeaderText::trim(header.substr(pos + 1));
        const size_t equals = rest.find('=');
        if (equals == std::string_view::npos)
            return std::nullopt;
        const std::string_view name = HeaderText::trim(rest.substr(0, equals));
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
            value = HeaderText::trim(value.substr(0, end));
        }
        if (HeaderText::equalsIgnoringCase(name, key))
            return value;
        const size_t consumed = (rest.data() - header.data()) + equals + 1 + end;
        pos = header.find(';', consumed);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> boundary(std::string_view contentType) {
    const std::string_view type = HeaderText::trim(contentType.substr(0, contentType.find(';')));
    if (!HeaderText::equalsIgnoringCase(type, "multipart/form-data"))
        return std::nullopt;
    const auto value = parameter(contentType, "boundary");
    // RFC 2046: 1 to 70 characters.
    if (!value || value->empty() || value->size() > 70)
        return std::nullopt;
    return std::string(*value);
}

Reader::Reader(std::string_view boundary, size_t maxParts)
    : m_separator("\r\n--" + std::string(boundary)), m_maxParts(maxParts),
      // A preamble is allowed; the first delimiter starts the body or a line, so the body is
      // read as if a line break came before it.
      m_buffer("\r\n") {}

bool Reader::feed(std::string_view bytes, Handler& handler) {
    if (m_state == State::Failed)
        return false;
    if (m_state == State::Done)
        return true;
    // Part data goes to the handler straight from `bytes`; only an end that may begin a
    // delimiter is held back, so a file is not copied on its way through.
    const size_t keep = m_separator.size() - 1;
    while (m_state == State::Data && bytes.size() > keep) {
        if (!m_buffer.empty()) {
            // A delimiter may begin in the bytes held back and end in the new ones.
            const size_t held = m_buffer.size();
            m_buffer.append(bytes.substr(0, keep));
            if (find(m_buffer, m_separator) != std::string_view::npos) {
                bytes.remove_prefix(keep);
                break;
            }
            if (!handler.partData(std::string_view(m_buffer).substr(0, held))) {
                m_state = State::Failed;
                m_buffer.clear();
                return false;
            }
            m_buffer.clear();
        }
        const size_t found = find(bytes, m_separator);
        const size_t data =
            found != std::string_view::npos ? found : bytes.size() - heldBack(bytes);
        if (data > 0 && !handler.partData(bytes.substr(0, data))) {
            m_state = State::Failed;
            return false;
        }
        if (found == std::string_view::npos) {
            m_buffer.assign(bytes.substr(data));
            return true;
        }
        bytes.remove_prefix(found + m_separator.size());
        if (!handler.partEnd()) {
            m_state = State::Failed;
            return false;
        }
        m_state = State::AfterDelimiter;
    }
    m_buffer.append(bytes);
    while (step(handler)) {
    }
    return m_state != State::Failed;
}

// Takes one step through the buffer; false when it needs more bytes (or is done or failed).
bool Reader::step(Handler& handler) {
    const auto fail = [this] {
        m_state = State::Failed;
        m_buffer.clear();
        return false;
    };
    switch (m_state) {
    case State::Preamble: {
        const size_t found = find(m_buffer, m_separator);
        if (found == std::string_view::npos) {
            // Keep only what may begin the delimiter.
            m_buffer.erase(0, m_buffer.size() - std::min(m_buffer.size(), m_separator.size() - 1));
            return false;
        }
        m_buffer.erase(0, found + m_separator.size());
        m_state = State::AfterDelimiter;
        return true;
    }
    case State::AfterDelimiter:
        if (m_buffer.size() < 2)
            return false;
        if (m_buffer.starts_with("--")) {
            m_state = State::Done;
            m_buffer.clear();
            return false;
        }
        if (!m_buffer.starts_with("\r\n") || m_parts == m_maxParts)
            return fail();
        m_buffer.erase(0, 2);
        m_state = State::Headers;
        return true;
    case State::Headers: {
        // Content-Disposition is required, so a part cannot start with its blank line.
        if (m_buffer.starts_with("\r\n"))
            return fail();
        const size_t end = m_buffer.find("\r\n\r\n");
        if (end == std::string::npos) {
            if (m_buffer.size() > kMaxHeaderBytes)
                return fail();
            return false;
        }
        if (end > kMaxHeaderBytes ||
            !parseHeaders(std::string_view(m_buffer).substr(0, end), handler))
            return fail();
        ++m_parts;
        m_buffer.erase(0, end + 4);
        m_state = State::Data;
        return true;
    }
    case State::Data: {
        const size_t found = find(m_buffer, m_separator);
        const size_t safe =
            found != std::string_view::npos ? found : m_buffer.size() - heldBack(m_buffer);
        if (safe > 0 && !handler.partData(std::string_view(m_buffer).substr(0, safe)))
            return fail();
        if (found == std::string_view::npos) {
            m_buffer.erase(0, safe);
            return false;
        }
        m_buffer.erase(0, found + m_separator.size());
        if (!handler.partEnd())
            return fail();
        m_state = State::AfterDelimiter;
        return true;
    }
    case State::Done:
    case State::Failed:
        return false;
    }
    return false;
}

// The longest end of `data` that is the start of a delimiter: it may go on in the next bytes.
size_t Reader::heldBack(std::string_view data) const {
    for (size_t length = std::min(data.size(), m_separator.size() - 1); length > 0; --length) {
        if (data.ends_with(std::string_view(m_separator).substr(0, length)))
            return length;
    }
    return 0;
}

bool Reader::parseHeaders(std::string_view headers, Handler& handler) {
    std::optional<std::string_view> name, fileName;
    while (!headers.empty()) {
        const size_t lineEnd = std::min(headers.find("\r\n"), headers.size());
        const std::string_view line = headers.substr(0, lineEnd);
        headers.remove_prefix(std::min(lineEnd + 2, headers.size()));
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return false;
        if (!HeaderText::equalsIgnoringCase(HeaderText::trim(line.substr(0, colon)),
                                            "Content-Disposition"))
            continue;
        const std::string_view value = line.substr(colon + 1);
        name = parameter(value, "name");
        if (!name || !HeaderText::equalsIgnoringCase(
                         HeaderText::trim(value.substr(0, value.find(';'))), "form-data"))
            return false;
        fileName = parameter(value, "filename");
    }
    return name && handler.partBegin(*name, fileName);
}

} // namespace Multipart
