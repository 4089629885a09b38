#pragma once

#include "ObjectStore.h"

#include <filesystem>

// Objects as files of one folder. Each is written under a temporary name, synced, then renamed
// into place, so a served name never holds half a file.
class FileStore : public ObjectStore {
public:
    // Creates the folder and removes the temporary files no writer holds any more.
    explicit FileStore(std::filesystem::path dir);

    std::unique_ptr<Draft> draft(const std::string& name) override;
    std::optional<uint64_t> size(const std::string& name) override;
    std::optional<OpenFile> openFile(const std::string& name) override;
    std::unique_ptr<Reader> read(const std::string& name, uint64_t offset,
                                 uint64_t length) override;
    bool remove(const std::string& name) override;
    bool list(const std::function<void(const Entry&)>& each) override;
    void removeAbandonedDrafts(int64_t startedBefore) override;
    std::optional<int64_t> freeBytes() const override;
    std::string location() const override { return m_dir.string(); }

    std::filesystem::path path(const std::string& name) const { return m_dir / name; }

private:
    std::filesystem::path m_dir;
};
