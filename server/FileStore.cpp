#include "FileStore.h"

#include "Secrets.h"

#include <fcntl.h>
#include <unistd.h>

FileStore::FileStore(std::filesystem::path dir) : m_dir(std::move(dir)) {
    std::filesystem::create_directories(m_dir);
    // Leftovers of writes that a crash interrupted.
    for (const auto& entry : std::filesystem::directory_iterator(m_dir)) {
        if (entry.path().filename().string().starts_with(".tmp-"))
            std::filesystem::remove(entry.path());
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

bool FileStore::write(const std::string& name, std::string_view bytes) {
    if (!isCode(name))
        return false;
    const std::filesystem::path temporary = m_dir / (".tmp-" + Secrets::randomToken(16));
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
    if (fd < 0)
        return false;
    bool ok = true;
    while (ok && !bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        ok = written > 0;
        if (ok)
            bytes.remove_prefix(static_cast<size_t>(written));
    }
    ok = ok && ::fdatasync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), path(name).c_str()) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

std::filesystem::path FileStore::path(const std::string& name) const {
    return m_dir / name;
}

void FileStore::remove(const std::string& name) {
    if (isCode(name))
        ::unlink(path(name).c_str());
}
