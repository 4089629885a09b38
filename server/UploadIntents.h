#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Database;

// The codes under which a store may hold bytes without an upload record: written before the
// first byte of an upload is stored, and in the transaction that removes a record. An intent
// that is old and never became an upload marks the only objects the sweep may remove, so a
// server on the wrong database finds nothing to remove instead of everything.
class UploadIntents {
public:
    explicit UploadIntents(Database& db) : m_db(db) {}

    void record(const std::string& code, int64_t now);
    // Intents begun before `startedBefore` whose code has no upload record.
    std::vector<std::string> abandoned(int64_t startedBefore, int limit);
    void forget(const std::string& code);
    // Whether the database holds any upload at all.
    bool anyUploads();

private:
    Database& m_db;
};
