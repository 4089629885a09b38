#include "UploadIntents.h"

#include "Database.h"

void UploadIntents::record(const std::string& code, int64_t now) {
    auto session = m_db.session();
    session.query("INSERT INTO upload_intents (code, started) VALUES (?, ?)")
        .bind(1, code)
        .bind(2, now)
        .run();
}

std::vector<std::string> UploadIntents::abandoned(int64_t startedBefore, int limit) {
    auto session = m_db.session();
    auto query = session.query("SELECT code FROM upload_intents WHERE started < ? AND NOT EXISTS "
                               "(SELECT 1 FROM uploads WHERE uploads.code = upload_intents.code) "
                               "ORDER BY started LIMIT ?");
    query.bind(1, startedBefore).bind(2, static_cast<int64_t>(limit));
    std::vector<std::string> codes;
    while (query.step())
        codes.push_back(query.text(0));
    return codes;
}

void UploadIntents::forget(const std::string& code) {
    auto session = m_db.session();
    session.query("DELETE FROM upload_intents WHERE code = ?").bind(1, code).run();
}

bool UploadIntents::anyUploads() {
    auto session = m_db.session();
    auto query = session.query("SELECT 1 FROM uploads LIMIT 1");
    return query.step();
}
