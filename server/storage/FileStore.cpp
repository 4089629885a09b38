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

// A file being written under a temporary name. The writer holds an flock on it, so other
// processes over the same folder can tell it from a crash's leftover.
class FileDraft : public ObjectStore::Draft {
public:
    FileDraft(int fd, std::filesystem::path temporary, std::filesystem::path target)
        : m_fd(fd), m_path(std::move(temporary)), m_target(std::move(target)) {}

    ~FileDraft() override {
        if (m_fd >= 0) {
            ::unlink(m_path.c_str());
            ::close(m_fd);
        }
    }

    bool write(std::string_view bytes) override {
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

    bool full() const override { return m_full; }

    bool commit() override {
        if (!m_ok || m_fd < 0)
            return false;
        if (::fdatasync(m_fd) != 0) {
            m_full = errno == ENOSPC || errno == EDQUOT;
            return false;
        }
        if (::rename(m_path.c_str(), m_target.c_str()) != 0)
            return false;
        ::close(m_fd);
        m_fd = -1;
        return syncFolder();
    }

private:
    // The new name reaches the disk before the caller writes a record that points at it.
    bool syncFolder() const {
        const int folder =
            ::open(m_target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            return false;
        const bool synced = ::fsync(folder) == 0;
        ::close(folder);
        return synced;
    }

    int m_fd;
    std::filesystem::path m_path;
    std::filesystem::path m_target;
    bool m_ok = true;
    bool m_full = false;
};

class FileReader : public ObjectStore::Reader {
public:
    FileReader(OpenFile file, uint64_t offset, uint64_t length)
        : m_fd(file.release()), m_offset(offset), m_left(length) {}
    ~FileReader() override { ::close(m_fd); }

    ssize_t read(char* buffer, size_t max) override {
        if (m_left == 0)
            return 0;
        const ssize_t got =
            ::pread(m_fd, buffer, std::min<uint64_t>(max, m_left), static_cast<off_t>(m_offset));
        if (got <= 0)
            return -1; // the file is shorter than it was
        m_offset += static_cast<uint64_t>(got);
        m_left -= static_cast<uint64_t>(got);
        return got;
    }

private:
    int m_fd;
    uint64_t m_offset;
    uint64_t m_left;
};

} // namespace

FileStore::FileStore(std::filesystem::path dir) : m_dir(std::move(dir)) {
    std::filesystem::create_directories(m_dir);
    removeAbandonedDrafts(0);
}

std::unique_ptr<ObjectStore::Draft> FileStore::draft(const std::string& name) {
    if (!isCode(name))
        return nullptr;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::filesystem::path temporary =
            m_dir / (std::string(kTemporaryPrefix) + Secrets::randomToken(16));
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
        if (fd < 0)
            return nullptr;
        struct stat info {};
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &info) == 0 && info.st_nlink > 0)
            return std::make_unique<FileDraft>(fd, std::move(temporary), path(name));
        ::close(fd); // swept away before the lock was taken
    }
    return nullptr;
}

std::optional<uint64_t> FileStore::size(const std::string& name) {
    struct stat info {};
    if (!isCode(name) || ::stat(path(name).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return static_cast<uint64_t>(info.st_size);
}

std::optional<OpenFile> FileStore::openFile(const std::string& name) {
    return isCode(name) ? OpenFile::open(path(name)) : std::nullopt;
}

std::unique_ptr<ObjectStore::Reader> FileStore::read(const std::string& name, uint64_t offset,
                                                     uint64_t length) {
    auto file = openFile(name);
    if (!file || offset + length > file->size())
        return nullptr;
    return std::make_unique<FileReader>(std::move(*file), offset, length);
}

bool FileStore::remove(const std::string& name) {
    return isCode(name) && (::unlink(path(name).c_str()) == 0 || errno == ENOENT);
}

bool FileStore::list(const std::function<void(const Entry&)>& each) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir, error)) {
        const std::string name = entry.path().filename().string();
        struct stat info {};
        if (isCode(name) && ::lstat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode))
            each({name, static_cast<int64_t>(info.st_mtim.tv_sec)});
    }
    return !error;
}

// A lock tells a live writer from a dead one here, so the age does not matter.
void FileStore::removeAbandonedDrafts(int64_t) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir, error)) {
        if (entry.path().filename().string().starts_with(kTemporaryPrefix))
            removeIfAbandoned(entry.path());
    }
}

std::optional<int64_t> FileStore::freeBytes() const {
    struct statvfs info {};
    if (::statvfs(m_dir.c_str(), &info) != 0)
        return std::nullopt;
    return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}
