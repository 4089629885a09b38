#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace db {

// One prepared statement of one connection, kept by it and reused. Parameters are numbered
// from 1, columns from 0; `reset` readies it for the next user.
class Query {
public:
    virtual ~Query() = default;

    virtual void bindInteger(int index, int64_t value) = 0;
    virtual void bindText(int index, std::string_view text) = 0;
    virtual void bindBlob(int index, std::string_view bytes) = 0;
    virtual void bindNull(int index) = 0;

    // Runs the statement on the first call; true while a row is available. Throws
    // DatabaseError on failure.
    virtual bool step() = 0;
    virtual int64_t integer(int column) const = 0;
    // Text or blob bytes as stored.
    virtual std::string text(int column) const = 0;
    virtual bool isNull(int column) const = 0;
    virtual void reset() = 0;
};

// Which SQL a connection speaks where the engines differ: only the schema needs it.
enum class Dialect { Sqlite, Postgres };

// One connection to the metadata database, used by one thread at a time.
class Connection {
public:
    virtual ~Connection() = default;

    virtual Dialect dialect() const = 0;
    // Statements written with ? placeholders; the connection keeps them prepared.
    virtual Query& prepare(const std::string& sql) = 0;
    // Rows changed by the last statement that ran.
    virtual int64_t changes() const = 0;

    // A write transaction: one at a time across every process on the database.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;

    // Schema changes: the lock keeps other processes out until `endMigration`.
    virtual void beginMigration() = 0;
    virtual void endMigration(bool commit) = 0;
    // Runs SQL without parameters, several statements at once (schema only).
    virtual void execute(const std::string& sql) = 0;
    virtual int schemaVersion() = 0;
    // After rows came in with their ids: new rows of `table` get ids past the largest.
    virtual void followIdentity(const std::string& table) = 0;
    virtual void setSchemaVersion(int version) = 0;
};

} // namespace db
