#include "PartBuffer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Room is claimed in doubling steps from this, so a small upload claims little and a large
// one is copied few times on its way to a whole part.
constexpr size_t kFirstClaim = 256 << 10;

// Unnamed from the start where the file system can, else named and unlinked at once.
int temporaryFile() {
    const char* dir = std::getenv("TMPDIR");
    const std::string path = dir && *dir ? dir : "/tmp";
    const int fd = ::open(path.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    std::string name = path + "/quonk-part-XXXXXX";
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0)
        ::unlink(name.c_str());
    return named;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

} // namespace

bool PartBuffer::append(std::string_view bytes) {
    if (!inFile() && grow(m_size + bytes.size())) {
        m_memory.insert(m_memory.end(), bytes.begin(), bytes.end());
    } else if ((!inFile() && !moveToFile()) || !writeAll(m_fd, bytes)) {
        return false;
    }
    m_size += bytes.size();
    return true;
}

bool PartBuffer::grow(size_t needed) {
    if (needed <= m_claimed)
        return true;
    size_t claim = std::max(m_claimed * 2, kFirstClaim);
    while (claim < needed)
        claim *= 2;
    if (!m_budget.take(claim - m_claimed))
        return false;
    m_claimed = claim;
    m_memory.reserve(claim);
    return true;
}

// What is in memory goes to the file, and its room back to the budget.
bool PartBuffer::moveToFile() {
    m_fd = temporaryFile();
    if (m_fd < 0) {
        std::fprintf(stderr, "storage: no temporary file for a part of an upload: %s\n",
                     std::strerror(errno));
        return false;
    }
    const bool moved = writeAll(m_fd, std::string_view(m_memory.data(), m_memory.size()));
    std::vector<char>().swap(m_memory);
    m_budget.give(m_claimed);
    m_claimed = 0;
    return moved;
}

std::string_view PartBuffer::bytes(bool& ok) {
    ok = true;
    if (!inFile())
        return {m_memory.data(), m_memory.size()};
    if (m_size == 0)
        return {};
    if (!m_map) {
        void* map = ::mmap(nullptr, m_size, PROT_READ, MAP_SHARED, m_fd, 0);
        if (map == MAP_FAILED) {
            ok = false;
            return {};
        }
        m_map = map;
    }
    return {static_cast<const char*>(m_map), m_size};
}

void PartBuffer::clear() {
    if (m_map)
        ::munmap(m_map, m_size);
    m_map = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    std::vector<char>().swap(m_memory);
    m_budget.give(m_claimed);
    m_claimed = 0;
    m_size = 0;
}
