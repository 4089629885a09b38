/*
 * Maps a regular file read-only and ties the mapping to a shared object that unmaps it when the
 * last owner lets go; open() returns null on failure or for anything but a regular file.
 */
#include "MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

std::shared_ptr<MappedFile> MappedFile::open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    const auto size = static_cast<size_t>(info.st_size);
    // An empty file cannot be mapped; it still deserves a valid (empty) answer.
    void* data = size == 0 ? nullptr : ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    // mmap signals failure with MAP_FAILED, not null, so null here means an empty file.
    if (data == MAP_FAILED)
        return nullptr;
    return std::shared_ptr<MappedFile>(new MappedFile(data, size));
}

MappedFile::~MappedFile() {
    if (m_data)
        ::munmap(m_data, m_size);
}
