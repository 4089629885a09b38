#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Uploaded files under DATA/files, named only by their link code (never by anything a client
// sent). Each file is written under a temporary name, synced, then renamed into place, so a
// served name never holds half a file.
class FileStore {
public:
    explicit FileStore(std::filesystem::path dir);

    // Codes are the only names accepted; anything else is refused before touching the disk.
    static bool isCode(std::string_view code);

    bool write(const std::string& name, std::string_view bytes);
    std::filesystem::path path(const std::string& name) const;
    void remove(const std::string& name);

private:
    std::filesystem::path m_dir;
};
