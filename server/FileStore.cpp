#include "FileStore.h"

#include "Secrets.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr std::string_view kTemporaryPrefix = ".tmp-";

// A leftover is a temporary file nobody holds a lock on. The lock is kept while removing, so
// a writer that created the file but had not locked it yet finds it unlinked and starts anew.
void removeIfAbandoned(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        ::unlink(path.c_str());
    ::close(fd);
}

} // namespace

FileStore::FileStore(std::filesystem::path dir) : m_dir(std::move(dir)) {
    std::filesystem::create_directories(m_dir);
    for (const auto& entry : std::filesystem::directory_iterator(m_dir)) {
        if (entry.path().filename().string().starts_with(kTemporaryPrefix))
            removeIfAbandoned(entry.path());
    }
}

bool FileStore::isCode(std::string_view code) {
    if (code.empty() || code.size() > 64)
        return false;
    for (char c : code) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!ok)
            return false;
    }
    return code.front() != '.';
}

std::unique_ptr<FileStore::Draft> FileStore::draft() const {
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::filesystem::path temporary =
            m_dir / (std::string(kTemporaryPrefix) + Secrets::randomToken(16));
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
        if (fd < 0)
            return nullptr;
        struct stat info {};
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &info) == 0 && info.st_nlink > 0)
            return std::unique_ptr<Draft>(new Draft(*this, fd, std::move(temporary)));
        ::close(fd); // swept away before the lock was taken
    }
    return nullptr;
}

FileStore::Draft::~Draft() {
    if (m_fd >= 0) {
        ::unlink(m_path.c_str());
        ::close(m_fd);
    }
}

bool FileStore::Draft::write(std::string_view bytes) {
    while (m_ok && !bytes.empty()) {
        const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            m_ok = false;
            m_full = written < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG);
            break;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return m_ok;
}

bool FileStore::Draft::commit(const std::string& name) {
    if (!m_ok || !isCode(name))
        return false;
    if (::fdatasync(m_fd) != 0) {
        m_full = errno == ENOSPC || errno == EDQUOT;
        return false;
    }
    if (::rename(m_path.c_str(), m_store.path(name).c_str()) != 0)
        return false;
    ::close(m_fd);
    m_fd = -1;
    return true;
}

bool FileStore::write(const std::string& name, std::string_view bytes) {
    const auto file = isCode(name) ? draft() : nullptr;
    return file && file->write(bytes) && file->commit(name);
}

std::filesystem::path FileStore::path(const std::string& name) const {
    return m_dir / name;
}

void FileStore::remove(const std::string& name) {
    if (isCode(name))
        ::unlink(path(name).c_str());
}

std::optional<int64_t> FileStore::freeBytes() const {
    struct statvfs info {};
    if (::statvfs(m_dir.c_str(), &info) != 0)
        return std::nullopt;
    return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

void FileStore::removeUnknown(const std::function<bool(const std::string&)>& isKnown) {
    for (const auto& entry : std::filesystem::directory_iterator(m_dir)) {
        const std::string name = entry.path().filename().string();
        if (isCode(name) && entry.is_regular_file() && !isKnown(name))
            ::unlink(entry.path().c_str());
    }
}
