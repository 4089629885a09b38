#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Uploaded files under DATA/files, named only by their link code (never by anything a client
// sent). Each file is written under a temporary name, synced, then renamed into place, so a
// served name never holds half a file.
class FileStore {
public:
    // A file being written under a temporary name. The writer holds an flock on it, so other
    // processes over the same folder (admin commands) can tell it from a crash's leftover.
    // Removed unless committed.
    class Draft {
    public:
        ~Draft();
        Draft(const Draft&) = delete;
        Draft& operator=(const Draft&) = delete;

        bool write(std::string_view bytes);
        // The last write failed because the disk (or the process's file size limit) is full.
        bool full() const { return m_full; }
        // Synced and renamed to `name`; false when any step failed.
        bool commit(const std::string& name);

    private:
        friend class FileStore;
        Draft(const FileStore& store, int fd, std::filesystem::path path)
            : m_store(store), m_fd(fd), m_path(std::move(path)) {}

        const FileStore& m_store;
        int m_fd;
        std::filesystem::path m_path;
        bool m_ok = true;
        bool m_full = false;
    };

    explicit FileStore(std::filesystem::path dir);

    // Codes are the only names accepted; anything else is refused before touching the disk.
    static bool isCode(std::string_view code);

    std::unique_ptr<Draft> draft() const;
    bool write(const std::string& name, std::string_view bytes);
    std::filesystem::path path(const std::string& name) const;
    void remove(const std::string& name);
    // Bytes the file system still gives to this process; nullopt when it cannot be asked.
    std::optional<int64_t> freeBytes() const;
    // Removes stored files `isKnown` does not claim (left by a crash between the rename and the
    // record).
    void removeUnknown(const std::function<bool(const std::string&)>& isKnown);

private:
    std::filesystem::path m_dir;
};
