#include "PostgresConnection.h"

#include "Database.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <libpq-fe.h>
#include <optional>
#include <vector>

namespace db {

namespace {

constexpr Oid kByteaOid = 17;
// Keys of the advisory locks: one writer at a time, one migrating process at a time.
constexpr const char* kWriteLock = "SELECT pg_advisory_xact_lock(7173690001)";
constexpr const char* kMigrationLock = "SELECT pg_advisory_lock(7173690002)";
constexpr const char* kMigrationUnlock = "SELECT pg_advisory_unlock(7173690002)";

// ? placeholders become $1, $2, …; quoted text is left alone.
std::string numbered(const std::string& sql) {
    // For example, "a = ? AND b = '?' AND c = ?" becomes "a = $1 AND b = '?' AND c = $2". A
    // doubled quote inside a literal flips the flag twice, so the scan is still inside the literal
    // after it.
    std::string out;
    bool quoted = false;
    int next = 0;
    for (char c : sql) {
        if (c == '\'')
            quoted = !quoted;
        if (c == '?' && !quoted)
            out += '$' + std::to_string(++next);
        else
            out += c;
    }
    return out;
}

// Has to skip quoted text by the same rule as numbered(), because the count sizes the parameter
// arrays and must equal the highest $n.
int placeholders(const std::string& sql) {
    int count = 0;
    bool quoted = false;
    for (char c : sql) {
        if (c == '\'')
            quoted = !quoted;
        count += c == '?' && !quoted;
    }
    return count;
}

std::string trimmed(const char* message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Owns one libpq result. A null result, which libpq returns when memory runs out, reads as a fatal
// error, so ok() is false, and PQclear accepts it.
struct Result {
    PGresult* result = nullptr;
    explicit Result(PGresult* r) : result(r) {}
    ~Result() { PQclear(result); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    bool ok() const {
        const ExecStatusType status = PQresultStatus(result);
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    }
};

} // namespace

class PostgresQuery : public Query {
public:
    // m_formats takes its size from m_values, so m_values must stay declared before it.
    PostgresQuery(PostgresConnection& connection, std::string name, const std::string& sql)
        : m_connection(connection), m_name(std::move(name)), m_sql(numbered(sql)),
          m_values(placeholders(sql)), m_formats(m_values.size(), 0) {}
    ~PostgresQuery() override { PQclear(m_result); }

    // Integers travel as decimal text (format 0), which avoids matching the byte width and order
    // of the parameter's type; format 1 marks binary.
    void bindInteger(int index, int64_t value) override { set(index, std::to_string(value), 0); }
    // Text goes in binary form too: the server checks its encoding instead of cutting it at a NUL.
    void bindText(int index, std::string_view text) override { set(index, std::string(text), 1); }
    void bindBlob(int index, std::string_view bytes) override { set(index, std::string(bytes), 1); }
    void bindNull(int index) override { m_values.at(index - 1).reset(); }

    bool step() override {
        // The first call executes and leaves m_row at -1, so the increment lands on row 0. A
        // statement without rows has zero tuples and returns false at once. Further calls do not
        // execute again until reset().
        if (!m_result)
            run();
        return ++m_row < PQntuples(m_result);
    }
    int64_t integer(int column) const override {
        // Results arrive as text; NULL reads as an empty string and so gives 0, which only
        // isNull() can tell from a real zero.
        return std::strtoll(PQgetvalue(m_result, m_row, column), nullptr, 10);
    }
    std::string text(int column) const override {
        const char* value = PQgetvalue(m_result, m_row, column);
        // A bytea column in text form is escaped, such as \x4142 for the two bytes AB, and has to
        // be decoded first.
        if (PQftype(m_result, column) != kByteaOid)
            return std::string(value, PQgetlength(m_result, m_row, column));
        size_t size = 0;
        unsigned char* bytes =
            PQunescapeBytea(reinterpret_cast<const unsigned char*>(value), &size);
        std::string out(reinterpret_cast<const char*>(bytes), bytes ? size : 0);
        PQfreemem(bytes);
        return out;
    }
    bool isNull(int column) const override { return PQgetisnull(m_result, m_row, column) != 0; }
    // Drops the result and turns every parameter back to NULL, but keeps m_preparedIn, so the next
    // run skips the prepare.
    void reset() override {
        PQclear(m_result);
        m_result = nullptr;
        m_row = -1;
        for (auto& value : m_values)
            value.reset();
    }

private:
    void set(int index, std::string value, int format) {
        m_values.at(index - 1) = std::move(value);
        m_formats.at(index - 1) = format;
    }

    void run() {
        for (int attempt = 0;; ++attempt) {
            std::string error;
            if (tryRun(error))
                return;
            // A retry needs a first attempt, a dead connection and no open transaction. Inside a
            // transaction the earlier statements vanished with the session, so running just this
            // one again would apply half of the work.
            if (attempt > 0 || m_connection.m_inTransaction || !m_connection.lost())
                throw DatabaseError(error);
            m_connection.reconnect(error);
        }
    }

    bool tryRun(std::string& error) {
        PGconn* conn = m_connection.m_conn;
        // Prepared statements live in the server session. The connection's generation is at least
        // 1 once connected, so the initial 0 here forces a prepare on first use.
        if (m_preparedIn != m_connection.m_generation) {
            const Result prepared(PQprepare(conn, m_name.c_str(), m_sql.c_str(), 0, nullptr));
            if (!prepared.ok()) {
                error = trimmed(PQerrorMessage(conn));
                return false;
            }
            m_preparedIn = m_connection.m_generation;
        }
        // These pointers borrow from m_values, which must not change until the execute call
        // returns. A null pointer sends SQL NULL.
        std::vector<const char*> values;
        std::vector<int> lengths;
        for (const auto& value : m_values) {
            values.push_back(value ? value->c_str() : nullptr);
            lengths.push_back(value ? static_cast<int>(value->size()) : 0);
        }
        m_result = PQexecPrepared(conn, m_name.c_str(), static_cast<int>(values.size()),
                                  values.data(), lengths.data(), m_formats.data(), 0);
        const ExecStatusType status = PQresultStatus(m_result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            error = trimmed(PQerrorMessage(conn));
            PQclear(m_result);
            m_result = nullptr;
            return false;
        }
        // The count comes as text, "3" after an update of three rows, and is empty for commands
        // that have none, which gives 0.
        m_connection.m_changes = std::strtoll(PQcmdTuples(m_result), nullptr, 10);
        m_row = -1;
        return true;
    }

    PostgresConnection& m_connection;
    const std::string m_name;
    const std::string m_sql;
    std::vector<std::optional<std::string>> m_values;
    std::vector<int> m_formats;
    uint64_t m_preparedIn = 0;
    PGresult* m_result = nullptr;
    int m_row = -1;
};

PostgresConnection::PostgresConnection(const std::string& url) : m_url(url) {
    connect();
}

PostgresConnection::~PostgresConnection() {
    m_queries.clear();
    PQfinish(m_conn);
}

std::string PostgresConnection::redacted(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return url;
    std::string shown = url;
    // The password of the user part ends at the last '@' before the path: it may hold '@'.
    const size_t authority = scheme + 3;
    const size_t path = std::min(shown.find_first_of("/?", authority), shown.size());
    const size_t at = shown.rfind('@', path);
    if (at != std::string::npos && at >= authority) {
        const size_t colon = shown.find(':', authority);
        if (colon < at)
            shown.replace(colon + 1, at - colon - 1, "…");
    }
    // And as a parameter: ?password=… or &password=….
    for (size_t key = shown.find("password=", authority); key != std::string::npos;
         key = shown.find("password=", key + 1)) {
        if (shown[key - 1] != '?' && shown[key - 1] != '&')
            continue;
        const size_t value = key + std::string_view("password=").size();
        const size_t end = std::min(shown.find('&', value), shown.size());
        shown.replace(value, end - value, "…");
    }
    return shown;
}

void PostgresConnection::connect() {
    PQfinish(m_conn);
    m_conn = PQconnectdb(m_url.c_str());
    if (PQstatus(m_conn) != CONNECTION_OK)
        throw DatabaseError("cannot connect to the database at " + redacted(m_url) + ": " +
                            trimmed(PQerrorMessage(m_conn)));
    // Notices such as "relation already exists, skipping" are no news.
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
    // Everything tied to the old session is gone: prepared statements, an open transaction and the
    // settings, which are therefore sent again below.
    ++m_generation;
    m_inTransaction = false;
    // Like SQLite's busy_timeout: a writer that holds on for long makes others fail, not hang.
    command("SET lock_timeout = '5s'");
    command("SET client_encoding = 'UTF8'");
}

bool PostgresConnection::lost() const {
    return PQstatus(m_conn) == CONNECTION_BAD;
}

void PostgresConnection::reconnect(const std::string& why) {
    std::cerr << "quonk-server: lost the connection to the database (" << why
              << "); connecting again" << std::endl;
    connect();
    std::cerr << "quonk-server: connected to the database again" << std::endl;
}

void PostgresConnection::command(const char* sql) {
    const Result result(PQexec(m_conn, sql));
    if (!result.ok())
        throw DatabaseError(trimmed(PQerrorMessage(m_conn)));
}

Query& PostgresConnection::prepare(const std::string& sql) {
    // A transaction its owner could not end must not swallow the next user's statements.
    if (!m_inTransaction && PQtransactionStatus(m_conn) == PQTRANS_INERROR)
        command("ROLLBACK");
    auto found = m_queries.find(sql);
    if (found == m_queries.end()) {
        // Appended rather than "q" + ...: g++ 12 at -O3 warns falsely (-Wrestrict) on that form.
        std::string name = "q";
        name += std::to_string(m_queries.size() + 1);
        found = m_queries.emplace(sql, std::make_unique<PostgresQuery>(*this, name, sql)).first;
    }
    return *found->second;
}

void PostgresConnection::begin() {
    const Result started(PQexec(m_conn, "BEGIN"));
    if (!started.ok()) {
        // The message is copied first because reconnect() closes the connection that holds it.
        // Repeating BEGIN loses nothing, as no statement has run in the transaction yet.
        const std::string error = trimmed(PQerrorMessage(m_conn));
        if (!lost())
            throw DatabaseError(error);
        reconnect(error);
        command("BEGIN");
    }
    m_inTransaction = true;
    try {
        // Held until the transaction ends, so no unlock is needed; a wait beyond lock_timeout
        // throws, and the transaction is rolled back.
        command(kWriteLock);
    } catch (const DatabaseError&) {
        rollback();
        throw;
    }
}

void PostgresConnection::commit() {
    command("COMMIT");
    m_inTransaction = false;
}

void PostgresConnection::rollback() {
    // Cleared before the command, so that even if ROLLBACK fails on a dead connection the next
    // statement may reconnect.
    m_inTransaction = false;
    command("ROLLBACK");
}

void PostgresConnection::beginMigration() {
    // This lock belongs to the session, not the transaction. It is taken before BEGIN and released
    // after COMMIT, so the next process to get it sees the finished schema.
    command(kMigrationLock);
    command("BEGIN");
    m_inTransaction = true;
}

void PostgresConnection::endMigration(bool commit) {
    m_inTransaction = false;
    command(commit ? "COMMIT" : "ROLLBACK");
    command(kMigrationUnlock);
}

void PostgresConnection::execute(const std::string& sql) {
    command(sql.c_str());
}

int PostgresConnection::schemaVersion() {
    command("CREATE TABLE IF NOT EXISTS quonk_schema (version INTEGER NOT NULL)");
    const Result result(PQexec(m_conn, "SELECT COALESCE(MAX(version), 0) FROM quonk_schema"));
    if (!result.ok())
        throw DatabaseError(trimmed(PQerrorMessage(m_conn)));
    return std::atoi(PQgetvalue(result.result, 0, 0));
}

void PostgresConnection::setSchemaVersion(int version) {
    command("DELETE FROM quonk_schema");
    command(
        ("INSERT INTO quonk_schema (version) VALUES (" + std::to_string(version) + ")").c_str());
}

void PostgresConnection::followIdentity(const std::string& table) {
    // The false makes setval's number the next one handed out: with a largest id of 41 the next
    // row gets 42, and an empty table starts at 1.
    execute("SELECT setval(pg_get_serial_sequence('" + table +
            "', 'id'), COALESCE((SELECT MAX(id) FROM " + table + "), 0) + 1, false)");
}

} // namespace db
