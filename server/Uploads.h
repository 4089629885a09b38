#pragma once

#include "ViewCounts.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class Database;

struct Upload {
    int64_t id = 0;
    int64_t accountId = 0;
    std::string code;
    std::string fileName;
    std::string contentType;
    int64_t size = 0;
    int64_t views = 0;
    int64_t created = 0;
};

// The upload records; the bytes live in the FileStore under `code`.
class Uploads {
public:
    explicit Uploads(Database& db);

    int64_t usage(int64_t accountId);
    struct Added {
        int64_t id = 0;
        int64_t usage = 0; // the account's bytes with this upload
    };
    // Inserts the record unless it would take the account past `quota` bytes; the check and the
    // insert are one transaction so parallel uploads cannot overshoot together. The upload's
    // intent (UploadIntents) ends in the same transaction.
    std::optional<Added> add(const Upload& upload, int64_t quota);
    std::vector<Upload> latest(int64_t accountId, int limit);
    std::optional<Upload> find(int64_t accountId, int64_t id);
    std::optional<Upload> byCode(const std::string& code);
    // Removes the record and returns it, so the caller can delete the bytes afterwards; an
    // intent for its code stands until the caller forgets it.
    std::optional<Upload> remove(int64_t accountId, int64_t id, int64_t now);
    // Written together with the views of links served at the same time.
    void countView(int64_t id) { m_views.count(id); }

private:
    void addViews(const ViewCounts::Batch& views);

    Database& m_db;
    ViewCounts m_views;
};
