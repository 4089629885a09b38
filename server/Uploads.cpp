#include "Uploads.h"

#include "Database.h"

namespace {

constexpr const char* kColumns =
    "id, account_id, code, file_name, content_type, size, views, created";

Upload readUpload(const Statement& row) {
    return Upload{row.integer(0), row.integer(1), row.text(2),    row.text(3),
                  row.text(4),    row.integer(5), row.integer(6), row.integer(7)};
}

int64_t sumSizes(Database::Session& session, int64_t accountId) {
    auto query = session.query("SELECT COALESCE(SUM(size), 0) FROM uploads WHERE account_id = ?");
    query.bind(1, accountId);
    query.step();
    return query.integer(0);
}

} // namespace

int64_t Uploads::usage(int64_t accountId) {
    auto session = m_db.session();
    return sumSizes(session, accountId);
}

std::optional<Uploads::Added> Uploads::add(const Upload& upload, int64_t quota) {
    Database::Transaction tx(m_db);
    const int64_t usage = sumSizes(tx, upload.accountId) + upload.size;
    if (usage > quota)
        return std::nullopt;
    int64_t id = 0;
    {
        auto insert = tx.query("INSERT INTO uploads (account_id, code, file_name, content_type, "
                               "size, created) VALUES (?, ?, ?, ?, ?, ?) RETURNING id");
        insert.bind(1, upload.accountId)
            .bind(2, upload.code)
            .bind(3, upload.fileName)
            .bind(4, upload.contentType)
            .bind(5, upload.size)
            .bind(6, upload.created);
        insert.step();
        id = insert.integer(0);
    }
    tx.commit();
    return Added{id, usage};
}

std::vector<Upload> Uploads::latest(int64_t accountId, int limit) {
    auto session = m_db.session();
    auto query = session.query(std::string("SELECT ") + kColumns +
                               " FROM uploads WHERE account_id = ? ORDER BY id DESC LIMIT ?");
    query.bind(1, accountId).bind(2, static_cast<int64_t>(limit));
    std::vector<Upload> uploads;
    while (query.step())
        uploads.push_back(readUpload(query));
    return uploads;
}

std::optional<Upload> Uploads::find(int64_t accountId, int64_t id) {
    auto session = m_db.session();
    auto query = session.query(std::string("SELECT ") + kColumns +
                               " FROM uploads WHERE id = ? AND account_id = ?");
    query.bind(1, id).bind(2, accountId);
    if (!query.step())
        return std::nullopt;
    return readUpload(query);
}

std::optional<Upload> Uploads::byCode(const std::string& code) {
    auto session = m_db.session();
    auto query = session.query(std::string("SELECT ") + kColumns + " FROM uploads WHERE code = ?");
    query.bind(1, code);
    if (!query.step())
        return std::nullopt;
    return readUpload(query);
}

std::optional<Upload> Uploads::remove(int64_t accountId, int64_t id) {
    Database::Transaction tx(m_db);
    Upload upload;
    {
        auto query = tx.query(std::string("SELECT ") + kColumns +
                              " FROM uploads WHERE id = ? AND account_id = ?");
        query.bind(1, id).bind(2, accountId);
        if (!query.step())
            return std::nullopt;
        upload = readUpload(query);
    }
    tx.query("DELETE FROM uploads WHERE id = ?").bind(1, id).run();
    tx.commit();
    return upload;
}

void Uploads::countView(int64_t id) {
    auto session = m_db.session();
    session.query("UPDATE uploads SET views = views + 1 WHERE id = ?").bind(1, id).run();
}
