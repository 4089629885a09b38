#pragma once

#include "ObjectStore.h"
#include "OpenFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One answer as the routes build it: a status, headers, and either a text body or a part of a
// stored object.
struct HttpResponse {
    struct FileBody {
        OpenFile file;
        uint64_t offset = 0;
        uint64_t length = 0;
    };

    // A part of a stored object that is not a local file, read as the client takes it.
    struct StreamBody {
        std::unique_ptr<ObjectStore::Reader> reader;
        uint64_t length = 0;
    };

    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::optional<FileBody> file;
    std::optional<StreamBody> stream;
    // Close the connection after this answer.
    bool close = false;

    // Adds a header; a name may appear more than once (Set-Cookie).
    void setHeader(std::string name, std::string value) {
        headers.emplace_back(std::move(name), std::move(value));
    }
    void setContent(std::string text, std::string contentType) {
        body = std::move(text);
        setHeader("Content-Type", std::move(contentType));
    }
};
