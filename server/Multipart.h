#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// multipart/form-data (RFC 7578) read as it arrives, in pieces of any size. Memory stays
// bounded: the reader keeps at most one part's headers and the few bytes that may begin a
// delimiter; the data of each part goes to a Handler as it comes.
namespace Multipart {

// The boundary parameter of a Content-Type header; nullopt when it is not multipart/form-data.
std::optional<std::string> boundary(std::string_view contentType);

class Handler {
public:
    virtual ~Handler() = default;
    // Each returns false to stop reading; the reader then refuses everything after.
    virtual bool partBegin(std::string_view name, std::optional<std::string_view> fileName) = 0;
    virtual bool partData(std::string_view bytes) = 0;
    virtual bool partEnd() = 0;
};

class Reader {
public:
    static constexpr size_t kMaxHeaderBytes = 8 * 1024;

    explicit Reader(std::string_view boundary, size_t maxParts = 16);

    // The next bytes of the body; false once they break the format (a part without
    // Content-Disposition, more than `maxParts` parts, headers over kMaxHeaderBytes …) or a
    // handler stopped.
    bool feed(std::string_view bytes, Handler& handler);
    // True when the closing delimiter has been read (anything after it is ignored).
    bool complete() const { return m_state == State::Done; }

private:
    enum class State { Preamble, AfterDelimiter, Headers, Data, Done, Failed };

    bool step(Handler& handler);
    bool parseHeaders(std::string_view headers, Handler& handler);
    size_t heldBack(std::string_view data) const;

    std::string m_separator; // CRLF "--" boundary
    size_t m_maxParts;
    size_t m_parts = 0;
    State m_state = State::Preamble;
    std::string m_buffer;
};

} // namespace Multipart
