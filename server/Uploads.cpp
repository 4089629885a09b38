#include "Uploads.h"

#include "Database.h"

namespace {

constexpr const char* kColumns =
    "id, account_id, code, file_name, content_type, size, views, created";

Upload readUpload(const Statement& row) {
    return Upload{row.integer(0), row.integer(1), row.text(2),    row.text(3),
                  row.text(4),    row.integer(5), row.integer(6), row.integer(7)};
}

} // namespace

Uploads::Uploads(Database& db)
    : m_db(db), m_views([this](const ViewCounts::Batch& views) { addViews(views); }) {}

int64_t Uploads::usage(int64_t accountId) {
    auto session = m_db.session();
    auto query = session.query("SELECT used_bytes FROM accounts WHERE id = ?");
    query.bind(1, accountId);
    return query.step() ? query.integer(0) : 0;
}

std::optional<Uploads::Added> Uploads::add(const Upload& upload, int64_t quota) {
    Database::Transaction tx(m_db);
    int64_t usage = 0;
    {
        auto reserve = tx.query("UPDATE accounts SET used_bytes = used_bytes + ? "
                                "WHERE id = ? AND used_bytes + ? <= ? RETURNING used_bytes");
        reserve.bind(1, upload.size).bind(2, upload.accountId).bind(3, upload.size).bind(4, quota);
        if (!reserve.step())
            return std::nullopt;
        usage = reserve.integer(0);
    }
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
    tx.query("DELETE FROM upload_intents WHERE code = ?").bind(1, upload.code).run();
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

std::optional<Upload> Uploads::remove(int64_t accountId, int64_t id, int64_t now) {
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
    // Should the bytes outlive the record (a crash in between), the sweep finds them by this.
    tx.query("INSERT INTO upload_intents (code, started) VALUES (?, ?) ON CONFLICT (code) DO "
             "NOTHING")
        .bind(1, upload.code)
        .bind(2, now)
        .run();
    tx.query("UPDATE accounts SET used_bytes = used_bytes - ? WHERE id = ?")
        .bind(1, upload.size)
        .bind(2, accountId)
        .run();
    tx.commit();
    return upload;
}

void Uploads::addViews(const ViewCounts::Batch& views) {
    Database::Transaction tx(m_db);
    for (const auto& [id, count] : views)
        tx.query("UPDATE uploads SET views = views + ? WHERE id = ?")
            .bind(1, count)
            .bind(2, id)
            .run();
    tx.commit();
}
