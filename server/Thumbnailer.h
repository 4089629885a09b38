#pragma once

#include "ObjectStore.h"

#include <optional>
#include <string>

// Small previews of picture uploads, made once and kept in their own store under the upload's
// code; a picture that makes none (too large to decode, broken) is remembered as such.
class Thumbnailer {
public:
    static constexpr int kMaxSide = 256;

    explicit Thumbnailer(ObjectStore& store) : m_store(store) {}

    // JPEG for opaque pictures, PNG when transparency must survive; nullopt if not a picture.
    // Pictures larger than `maxBytes` are not read from a store that is no folder.
    std::optional<std::string> thumbnail(ObjectStore& files, const std::string& code,
                                         uint64_t maxBytes);
    bool remove(const std::string& code) { return m_store.remove(code); }

private:
    std::optional<std::string> make(ObjectStore& files, const std::string& code, uint64_t maxBytes);

    ObjectStore& m_store;
};
