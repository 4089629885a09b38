#include "ObjectStore.h"

bool ObjectStore::isCode(std::string_view name) {
    if (name.empty() || name.size() > 64)
        return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!ok)
            return false;
    }
    return name.front() != '.';
}

bool ObjectStore::write(const std::string& name, std::string_view bytes) {
    const auto object = draft(name);
    return object && object->write(bytes) && object->commit();
}

std::optional<std::string> ObjectStore::readAll(const std::string& name, uint64_t limit) {
    const auto total = size(name);
    if (!total || *total > limit)
        return std::nullopt;
    const auto reader = read(name, 0, *total);
    if (!reader)
        return std::nullopt;
    std::string bytes(*total, '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = reader->read(bytes.data() + done, bytes.size() - done);
        if (got <= 0)
            return std::nullopt;
        done += static_cast<size_t>(got);
    }
    return bytes;
}
