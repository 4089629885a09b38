#include "S3Store.h"

#include "PartBuffer.h"

#include <QDateTime>
#include <cstdio>

namespace {

// Reads are fetched in ranges of this size, so a slow reader holds no more than this.
constexpr uint64_t kReadBytes = 1 << 20;

int64_t unixTime(const std::string& iso8601) {
    return QDateTime::fromString(QString::fromStdString(iso8601), Qt::ISODateWithMs)
        .toSecsSinceEpoch();
}

void report(const char* what, const std::string& key, const S3Client::Reply& reply) {
    std::fprintf(stderr, "storage: %s %s failed: %s\n", what, key.c_str(),
                 reply.status ? ("status " + std::to_string(reply.status)).c_str()
                              : reply.error.c_str());
}

class S3Draft : public ObjectStore::Draft {
public:
    S3Draft(std::shared_ptr<const S3Client> client, std::string key,
            std::shared_ptr<PartBudget> budget)
        : m_client(std::move(client)), m_key(std::move(key)), m_budget(std::move(budget)),
          m_buffer(*m_budget) {}

    ~S3Draft() override {
        if (!m_committed && !m_uploadId.empty())
            m_client->remove(m_key, "uploadId=" + S3Client::encode(m_uploadId));
    }

    bool write(std::string_view bytes) override {
        while (m_ok && !bytes.empty()) {
            const size_t take = std::min(bytes.size(), S3Store::kPartBytes - m_buffer.size());
            m_ok = m_buffer.append(bytes.substr(0, take));
            bytes.remove_prefix(take);
            if (m_ok && m_buffer.size() == S3Store::kPartBytes)
                m_ok = sendPart();
        }
        return m_ok;
    }

    bool full() const override { return false; }

    bool commit() override {
        if (!m_ok || m_committed)
            return false;
        if (m_uploadId.empty()) {
            bool readable = false;
            const std::string_view bytes = m_buffer.bytes(readable);
            if (!readable)
                return false;
            const auto reply = m_client->put(m_key, {}, bytes);
            m_buffer.clear();
            if (!reply.ok()) {
                report("PUT", m_key, reply);
                return false;
            }
        } else {
            if (m_buffer.size() > 0 && !sendPart())
                return false;
            std::string parts = "<CompleteMultipartUpload>";
            for (size_t i = 0; i < m_etags.size(); ++i) {
                parts += "<Part><PartNumber>" + std::to_string(i + 1) + "</PartNumber><ETag>" +
                         m_etags[i] + "</ETag></Part>";
            }
            parts += "</CompleteMultipartUpload>";
            const auto reply =
                m_client->post(m_key, "uploadId=" + S3Client::encode(m_uploadId), parts);
            // The store may fail the completion after it answered 200.
            if (!reply.ok() || reply.body.find("<Error>") != std::string::npos) {
                report("completing", m_key, reply);
                return false;
            }
        }
        m_committed = true;
        return true;
    }

private:
    bool sendPart() {
        if (m_uploadId.empty()) {
            const auto reply = m_client->post(m_key, "uploads=", {});
            const auto ids = S3Client::elements(reply.body, "UploadId");
            if (!reply.ok() || ids.empty()) {
                report("starting the upload of", m_key, reply);
                return false;
            }
            m_uploadId = ids.front();
        }
        bool readable = false;
        const std::string_view bytes = m_buffer.bytes(readable);
        if (!readable)
            return false;
        const auto reply = m_client->put(m_key,
                                         "partNumber=" + std::to_string(m_etags.size() + 1) +
                                             "&uploadId=" + S3Client::encode(m_uploadId),
                                         bytes);
        // The part's room goes back at once, whatever came of it.
        m_buffer.clear();
        if (!reply.ok() || reply.etag.empty()) {
            report("a part of", m_key, reply);
            return false;
        }
        m_etags.push_back(reply.etag);
        return true;
    }

    std::shared_ptr<const S3Client> m_client;
    std::string m_key;
    std::shared_ptr<PartBudget> m_budget;
    PartBuffer m_buffer;
    std::string m_uploadId;
    std::vector<std::string> m_etags;
    bool m_ok = true;
    bool m_committed = false;
};

class S3Reader : public ObjectStore::Reader {
public:
    S3Reader(std::shared_ptr<const S3Client> client, std::string key, uint64_t offset,
             uint64_t length)
        : m_client(std::move(client)), m_key(std::move(key)), m_offset(offset), m_left(length) {}

    // Fetches the next range; false when the store did not give it.
    bool fill() {
        const uint64_t want = std::min(m_left, kReadBytes);
        auto reply = m_client->get(m_key, {},
                                   "bytes=" + std::to_string(m_offset) + "-" +
                                       std::to_string(m_offset + want - 1));
        if (reply.status != 206 && !(reply.status == 200 && m_offset == 0))
            return false;
        if (reply.body.size() > want)
            reply.body.resize(want);
        if (reply.body.empty())
            return false;
        m_buffer = std::move(reply.body);
        m_taken = 0;
        m_offset += m_buffer.size();
        m_left -= m_buffer.size();
        return true;
    }

    ssize_t read(char* buffer, size_t max) override {
        if (m_taken == m_buffer.size()) {
            if (m_left == 0)
                return 0;
            if (!fill())
                return -1;
        }
        const size_t n = std::min(max, m_buffer.size() - m_taken);
        std::copy_n(m_buffer.data() + m_taken, n, buffer);
        m_taken += n;
        return static_cast<ssize_t>(n);
    }

private:
    std::shared_ptr<const S3Client> m_client;
    std::string m_key;
    uint64_t m_offset;
    uint64_t m_left;
    std::string m_buffer;
    size_t m_taken = 0;
};

} // namespace

S3Store::S3Store(std::shared_ptr<const S3Client> client, std::string prefix,
                 std::shared_ptr<PartBudget> budget)
    : m_client(std::move(client)), m_prefix(std::move(prefix)), m_budget(std::move(budget)) {}

std::string S3Store::location() const {
    return m_client->location() + "/" + m_prefix;
}

std::unique_ptr<ObjectStore::Draft> S3Store::draft(const std::string& name) {
    if (!isCode(name))
        return nullptr;
    return std::make_unique<S3Draft>(m_client, m_prefix + name, m_budget);
}

std::optional<uint64_t> S3Store::size(const std::string& name) {
    if (!isCode(name))
        return std::nullopt;
    const auto reply = m_client->head(m_prefix + name);
    if (!reply.ok() || reply.length < 0)
        return std::nullopt;
    return static_cast<uint64_t>(reply.length);
}

std::unique_ptr<ObjectStore::Reader> S3Store::read(const std::string& name, uint64_t offset,
                                                   uint64_t length) {
    if (!isCode(name))
        return nullptr;
    auto reader = std::make_unique<S3Reader>(m_client, m_prefix + name, offset, length);
    // The first range is fetched now, so a missing object is known before anything is sent.
    if (length > 0 && !reader->fill())
        return nullptr;
    return reader;
}

bool S3Store::remove(const std::string& name) {
    if (!isCode(name))
        return false;
    const auto reply = m_client->remove(m_prefix + name);
    if (!reply.ok() && reply.status != 404) {
        report("DELETE", m_prefix + name, reply);
        return false;
    }
    return true;
}

bool S3Store::list(const std::function<void(const Entry&)>& each) {
    std::string token;
    for (;;) {
        std::string query;
        if (!token.empty())
            query = "continuation-token=" + S3Client::encode(token) + "&";
        query += "list-type=2&prefix=" + S3Client::encode(m_prefix);
        const auto reply = m_client->get({}, query);
        if (!reply.ok()) {
            report("listing", m_prefix, reply);
            return false;
        }
        for (const std::string& item : S3Client::elements(reply.body, "Contents")) {
            const auto keys = S3Client::elements(item, "Key");
            const auto modified = S3Client::elements(item, "LastModified");
            if (keys.empty() || !keys.front().starts_with(m_prefix))
                continue;
            const std::string name = keys.front().substr(m_prefix.size());
            if (isCode(name))
                each({name, modified.empty() ? 0 : unixTime(modified.front())});
        }
        const auto truncated = S3Client::elements(reply.body, "IsTruncated");
        const auto next = S3Client::elements(reply.body, "NextContinuationToken");
        if (truncated.empty() || truncated.front() != "true" || next.empty())
            return true;
        token = next.front();
    }
}

void S3Store::removeAbandonedDrafts(int64_t startedBefore) {
    const auto reply = m_client->get({}, "prefix=" + S3Client::encode(m_prefix) + "&uploads=");
    if (!reply.ok())
        return; // not every store lists them; a lifecycle rule of the bucket does it there
    for (const std::string& upload : S3Client::elements(reply.body, "Upload")) {
        const auto keys = S3Client::elements(upload, "Key");
        const auto ids = S3Client::elements(upload, "UploadId");
        const auto started = S3Client::elements(upload, "Initiated");
        if (keys.empty() || ids.empty() || started.empty() ||
            unixTime(started.front()) >= startedBefore)
            continue;
        m_client->remove(keys.front(), "uploadId=" + S3Client::encode(ids.front()));
    }
}
