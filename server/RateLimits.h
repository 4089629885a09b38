#pragma once

#include <cstdint>
#include <string_view>

class Database;

// Per-client rates kept in the database, so every server on the same data shares them.
// Each scope and key holds the time at which its budget is whole again (a generic cell rate
// limit): `burst` events may come at once, then one every `interval` seconds.
class RateLimits {
public:
    explicit RateLimits(Database& db) : m_db(db) {}

    // Takes one event from the budget; false (and nothing taken) when it is spent.
    // Throws DatabaseError when the event cannot be recorded.
    bool take(std::string_view scope, std::string_view key, double interval, int burst,
              int64_t now);

private:
    Database& m_db;
};
