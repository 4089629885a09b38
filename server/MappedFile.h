#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

// A read-only memory map of a whole file, so a download goes from the page cache straight to
// the socket without a copy in between.
class MappedFile {
public:
    static std::shared_ptr<MappedFile> open(const std::filesystem::path& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::string_view bytes() const { return {static_cast<const char*>(m_data), m_size}; }

private:
    MappedFile(void* data, size_t size) : m_data(data), m_size(size) {}
    void* m_data;
    size_t m_size;
};
