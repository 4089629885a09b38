#include "DatabaseCopy.h"

#include "Connection.h"
#include "Database.h"
#include "Migrations.h"
#include "PostgresConnection.h"
#include "SqliteConnection.h"

#include <memory>
#include <vector>

namespace db {

namespace {

enum class Kind { Integer, Text, Blob };

struct Column {
    const char* name;
    Kind kind;
};

struct Table {
    const char* name;
    std::vector<Column> columns;
    bool identity; // an id column the target must go on counting from
};

// Parents before children, so that foreign keys hold at every insert.
const std::vector<Table>& tables() {
    static const std::vector<Table> all = {
        {"accounts",
         {{"id", Kind::Integer},
          {"email", Kind::Text},
          {"password_hash", Kind::Text},
          {"account_type", Kind::Integer},
          {"expiry", Kind::Text},
          {"api_key", Kind::Text},
          {"api_key_hash", Kind::Blob},
          {"totp_secret", Kind::Blob},
          {"totp_pending", Kind::Blob},
          {"totp_last_step", Kind::Integer},
          {"require_2fa", Kind::Integer},
          {"reset_token_hash", Kind::Blob},
          {"reset_expires", Kind::Integer},
          {"created", Kind::Integer},
          {"used_bytes", Kind::Integer}},
         true},
        {"upload_tokens",
         {{"id", Kind::Integer},
          {"account_id", Kind::Integer},
          {"token_hash", Kind::Blob},
          {"device", Kind::Text},
          {"created", Kind::Integer},
          {"last_used", Kind::Integer}},
         true},
        {"recovery_codes", {{"account_id", Kind::Integer}, {"code_hash", Kind::Blob}}, false},
        {"uploads",
         {{"id", Kind::Integer},
          {"account_id", Kind::Integer},
          {"code", Kind::Text},
          {"file_name", Kind::Text},
          {"content_type", Kind::Text},
          {"size", Kind::Integer},
          {"views", Kind::Integer},
          {"created", Kind::Integer}},
         true},
        {"web_sessions",
         {{"token_hash", Kind::Blob}, {"account_id", Kind::Integer}, {"expires", Kind::Integer}},
         false},
        {"web_logins",
         {{"token_hash", Kind::Blob},
          {"account_id", Kind::Integer},
          {"needs_code", Kind::Integer},
          {"expires", Kind::Integer}},
         false},
        {"login_failures",
         {{"scope", Kind::Text},
          {"key", Kind::Blob},
          {"failures", Kind::Integer},
          {"last_at", Kind::Integer}},
         false},
        {"upload_intents", {{"code", Kind::Text}, {"started", Kind::Integer}}, false},
        {"rate_limits",
         {{"scope", Kind::Text}, {"key", Kind::Text}, {"due", Kind::Integer}},
         false},
    };
    return all;
}

std::unique_ptr<Connection> open(const std::string& url) {
    std::unique_ptr<Connection> connection;
    if (Database::isPostgres(url))
        connection = std::make_unique<PostgresConnection>(url);
    else
        connection = std::make_unique<SqliteConnection>(Database::sqliteFile(url));
    Migrations::apply(*connection);
    return connection;
}

std::string joined(const Table& table, const char* (*item)(const Column&)) {
    std::string out;
    for (const Column& column : table.columns)
        out += (out.empty() ? "" : ", ") + std::string(item(column));
    return out;
}

struct Counts {
    int64_t copied = 0;
    int64_t present = 0;
};

Counts copyTable(Connection& from, Connection& to, const Table& table) {
    const std::string columns = joined(table, [](const Column& c) { return c.name; });
    const std::string marks = joined(table, [](const Column&) { return "?"; });
    Query& read = from.prepare("SELECT " + columns + " FROM " + table.name);
    Query& write = to.prepare("INSERT INTO " + std::string(table.name) + " (" + columns +
                              ") VALUES (" + marks + ") ON CONFLICT DO NOTHING");
    Counts counts;
    try {
        while (read.step()) {
            for (int i = 0; i < static_cast<int>(table.columns.size()); ++i) {
                const Kind kind = table.columns[i].kind;
                if (read.isNull(i))
                    write.bindNull(i + 1);
                else if (kind == Kind::Integer)
                    write.bindInteger(i + 1, read.integer(i));
                else if (kind == Kind::Text)
                    write.bindText(i + 1, read.text(i));
                else
                    write.bindBlob(i + 1, read.text(i));
            }
            write.step();
            write.reset();
            (to.changes() == 1 ? counts.copied : counts.present)++;
        }
    } catch (...) {
        read.reset();
        write.reset();
        throw;
    }
    read.reset();
    if (table.identity)
        to.followIdentity(table.name);
    return counts;
}

} // namespace

void DatabaseCopy::run(const std::string& from, const std::string& to, std::ostream& out) {
    const auto source = open(from);
    const auto target = open(to);
    // The source is read in one transaction too, so that it is copied as of one moment.
    source->begin();
    target->begin();
    try {
        for (const Table& table : tables()) {
            const Counts counts = copyTable(*source, *target, table);
            out << table.name << ": " << counts.copied << " copied, " << counts.present
                << " already there\n";
        }
        target->commit();
    } catch (...) {
        target->rollback();
        source->rollback();
        throw;
    }
    source->rollback();
    out << "copied " << Database::describe(from) << " to " << Database::describe(to) << '\n';
}

} // namespace db
