#include "UploadTokens.h"

#include "Database.h"
#include "Secrets.h"

namespace {

constexpr size_t kTokenLength = 32; // 192 bits, like an API key

bool isSpace(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

std::string UploadTokens::deviceName(std::string_view text) {
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    if (text.empty() || text.size() > kMaxDeviceBytes)
        return {};
    for (const unsigned char c : text) {
        if (c < 0x20 || c == 0x7f)
            return {};
    }
    return std::string(text);
}

std::optional<std::string> UploadTokens::issue(int64_t accountId, const std::string& device,
                                               int64_t now) {
    const std::string token = Secrets::randomToken(kTokenLength);
    Database::Transaction tx(m_db);
    {
        auto count = tx.query("SELECT COUNT(*) FROM upload_tokens WHERE account_id = ?");
        count.bind(1, accountId);
        if (count.step() && count.integer(0) >= kPerAccount)
            return std::nullopt;
    }
    tx.query("INSERT INTO upload_tokens (account_id, token_hash, device, created) "
             "VALUES (?, ?, ?, ?)")
        .bind(1, accountId)
        .bindBlob(2, Secrets::digest(token))
        .bind(3, device)
        .bind(4, now)
        .run();
    tx.commit();
    return token;
}

std::optional<int64_t> UploadTokens::use(std::string_view token, int64_t now) {
    if (token.empty())
        return std::nullopt;
    auto session = m_db.session();
    auto query = session.query(
        "UPDATE upload_tokens SET last_used = ? WHERE token_hash = ? RETURNING account_id");
    query.bind(1, now).bindBlob(2, Secrets::digest(token));
    if (!query.step())
        return std::nullopt;
    return query.integer(0);
}

std::vector<UploadToken> UploadTokens::list(int64_t accountId) {
    auto session = m_db.session();
    auto query = session.query("SELECT id, device, created, COALESCE(last_used, 0) FROM "
                               "upload_tokens WHERE account_id = ? ORDER BY id DESC");
    query.bind(1, accountId);
    std::vector<UploadToken> out;
    while (query.step())
        out.push_back({query.integer(0), query.text(1), query.integer(2), query.integer(3)});
    return out;
}

bool UploadTokens::revoke(int64_t accountId, int64_t id) {
    auto session = m_db.session();
    session.query("DELETE FROM upload_tokens WHERE id = ? AND account_id = ?")
        .bind(1, id)
        .bind(2, accountId)
        .run();
    return session.changes() == 1;
}
