#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

// A regular file opened for reading, handed to the HTTP layer as a response body, which sends
// it from the page cache without copying it.
class OpenFile {
public:
    static std::optional<OpenFile> open(const std::filesystem::path& path);
    OpenFile(OpenFile&& other) noexcept;
    OpenFile& operator=(OpenFile&& other) noexcept;
    ~OpenFile();

    uint64_t size() const { return m_size; }
    // Gives up the descriptor; the caller closes it.
    int release();

private:
    OpenFile(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
    int m_fd = -1;
    uint64_t m_size = 0;
};
