#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace db {
class Query;
}

// A prepared statement borrowed from its connection; reset and unbound when it goes out of
// scope so the next user finds it clean. Parameters are numbered from 1, columns from 0.
class Statement {
public:
    explicit Statement(db::Query& query) : m_query(query) {}
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, int64_t value);
    Statement& bind(int index, std::string_view text);
    Statement& bindBlob(int index, std::string_view bytes);
    Statement& bindNull(int index);
    Statement& bind(int index, const std::optional<int64_t>& value);

    // True while a row is available; throws DatabaseError on failure.
    bool step();
    // Runs a statement that returns no rows.
    void run();

    int64_t integer(int column) const;
    std::string text(int column) const;
    bool isNull(int column) const;

private:
    db::Query& m_query;
};
