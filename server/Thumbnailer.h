#pragma once

#include "FileStore.h"

#include <filesystem>
#include <optional>
#include <string>

// Small previews of picture uploads, made once and kept under DATA/thumbs.
class Thumbnailer {
public:
    static constexpr int kMaxSide = 256;

    explicit Thumbnailer(std::filesystem::path dir);

    // JPEG for opaque pictures, PNG when transparency must survive; nullopt if not a picture.
    std::optional<std::string> thumbnail(const std::filesystem::path& source,
                                         const std::string& code);
    void remove(const std::string& code);
    void removeUnknown(const std::function<bool(const std::string&)>& isKnown) {
        m_store.removeUnknown(isKnown);
    }

private:
    FileStore m_store;
};
