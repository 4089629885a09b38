#include "UploadBody.h"

#include "ContentTypes.h"
#include "HeaderText.h"
#include "ReplyText.h"
#include "Secrets.h"
#include "Services.h"
#include "UploadName.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace {

using enum ReplyText::Status;

constexpr const char* kPlain = "text/plain; charset=utf-8";
constexpr size_t kCodeLength = 10; // 60 bits

int64_t announcedLength(const HttpRequest& req) {
    const std::string text = req.header("Content-Length");
    int64_t length = 0;
    std::from_chars(text.data(), text.data() + text.size(), length);
    return length;
}

} // namespace

UploadBody::UploadBody(Services& services, const HttpRequest& req)
    : m_services(services), m_announced(announcedLength(req)) {
    if (const auto boundary = Multipart::boundary(req.header("Content-Type")))
        m_reader.emplace(*boundary);
}

std::optional<HttpResponse> UploadBody::receive(std::string_view bytes) {
    m_received += static_cast<int64_t>(bytes.size());
    if (!m_reader || m_reader->feed(bytes, *this) || m_refusal == 0)
        return std::nullopt;
    HttpResponse res;
    res.setContent(ReplyText::status(m_refusal), kPlain);
    return res;
}

const std::string* UploadBody::field(const std::string& name) const {
    const auto found = m_fields.find(name);
    return found == m_fields.end() ? nullptr : &found->second;
}

bool UploadBody::partBegin(std::string_view name, std::optional<std::string_view> fileName) {
    m_target = Target::None;
    if (name == "f") {
        if (m_fileSeen)
            return true;
        m_fileSeen = true;
        return startFile(fileName);
    }
    if (m_fields.find(name) != m_fields.end())
        return true; // the first of a name counts
    m_field = &m_fields[std::string(name)];
    m_target = name == "k" ? Target::Key : Target::Field;
    return true;
}

bool UploadBody::checkKey() {
    if (!m_account) {
        const std::string* key = field("k");
        m_account = key ? m_services.accounts.byKey(*key) : std::nullopt;
        if (!m_account && key) {
            if (const auto id = m_services.uploadTokens.use(*key, unixNow()))
                m_account = m_services.accounts.byId(*id);
            m_byToken = m_account.has_value();
        }
    }
    if (!m_account)
        m_refusal = KeyRefused;
    return m_account.has_value();
}

bool UploadBody::startFile(std::optional<std::string_view> fileName) {
    if (!checkKey())
        return false;
    m_target = Target::File;
    if (!fileName)
        return true;
    m_fileName = std::string(*fileName);
    const auto& accepted = m_services.config.acceptedTypes;
    if (!accepted.empty() && !accepted.count(UploadName::extension(UploadName::clean(*m_fileName))))
        return true; // refused at the end, where the order of the answers is kept
    // What is left of the body is the file, give or take the form's last boundary.
    const int64_t expected = std::max<int64_t>(m_announced - m_received, 0);
    m_usage = m_services.uploads.usage(m_account->id);
    m_quota = m_services.config.quotaFor(*m_account, unixNow());
    if (overQuota(expected))
        return false;
    const auto free = m_services.files.freeBytes();
    if (free &&
        *free - m_services.drafts.outstanding() - expected < m_services.config.diskReserveBytes) {
        std::fprintf(stderr,
                     "upload refused: %lld MB free for the data folder, the reserve is %lld MB\n",
                     static_cast<long long>(*free >> 20),
                     static_cast<long long>(m_services.config.diskReserveBytes >> 20));
        m_diskFull = true;
        return true;
    }
    m_claim.emplace(m_services.drafts, m_account->id, expected);
    m_code = Secrets::randomToken(kCodeLength);
    m_services.intents.record(m_code, unixNow());
    m_draft = m_services.files.draft(m_code);
    m_storeFailed = !m_draft;
    return true;
}

void UploadBody::stopStoring() {
    m_draft.reset();
}

// The account's bytes, those its uploads in progress wrote and `more`: past the quota, the
// file is refused at once.
bool UploadBody::overQuota(int64_t more) {
    if (m_usage + m_services.drafts.written(m_account->id) + more <= m_quota)
        return false;
    m_refusal = OverQuota;
    stopStoring();
    return true;
}

// Each mebibyte, the free space less what other uploads announced must keep the reserve; a
// body that announces nothing is held to it too.
bool UploadBody::belowReserve() {
    if (m_size - m_reserveCheckedAt < kReserveCheckBytes)
        return false;
    m_reserveCheckedAt = m_size;
    const auto free = m_services.files.freeBytes();
    if (!free || *free - m_services.drafts.outstanding() >= m_services.config.diskReserveBytes)
        return false;
    std::fprintf(stderr,
                 "upload refused: %lld MB free for the data folder, the reserve is %lld MB\n",
                 static_cast<long long>(*free >> 20),
                 static_cast<long long>(m_services.config.diskReserveBytes >> 20));
    m_refusal = OverQuota;
    stopStoring();
    return true;
}

bool UploadBody::partData(std::string_view bytes) {
    if (m_target == Target::Field || m_target == Target::Key) {
        m_fieldBytes += bytes.size();
        if (m_field->size() + bytes.size() > kMaxFieldBytes || m_fieldBytes > kMaxFormBytes)
            return false;
        m_field->append(bytes);
    } else if (m_target == Target::File) {
        m_size += static_cast<int64_t>(bytes.size());
        if (m_size > m_services.config.maxUploadBytes)
            stopStoring();
        if (!m_draft)
            return true;
        m_claim->wrote(static_cast<int64_t>(bytes.size()));
        if (overQuota(0) || belowReserve())
            return false;
        m_md5.add(bytes);
        if (!m_draft->write(bytes)) {
            m_diskFull = m_draft->full();
            m_storeFailed = !m_diskFull;
            if (m_diskFull)
                std::fprintf(stderr, "upload refused: the disk of the data folder is full\n");
            stopStoring();
        }
    }
    return true;
}

// A wrong key is answered as soon as its field is complete: the rest of the body is never read.
bool UploadBody::partEnd() {
    const bool keyEnded = m_target == Target::Key;
    m_target = Target::None;
    return !keyEnded || checkKey();
}

void UploadBody::finish(HttpResponse& res) {
    std::string answer;
    const int status = store(answer);
    res.setContent(status == 0 ? answer : ReplyText::status(status), kPlain);
}

// The checks in the order the answers have always come.
int UploadBody::store(std::string& answer) {
    if (!m_reader || !m_reader->complete())
        return Malformed;
    if (!checkKey())
        return KeyRefused;
    const std::string* checksum = field("c");
    if (!m_fileSeen || !m_fileName || (!checksum && !m_byToken))
        return Malformed;
    if (m_size > m_services.config.maxUploadBytes)
        return TooLarge;
    const std::string name = UploadName::clean(*m_fileName);
    const std::string extension = UploadName::extension(name);
    const auto& accepted = m_services.config.acceptedTypes;
    if (!accepted.empty() && !accepted.count(extension))
        return TypeRefused;
    if (m_diskFull)
        return OverQuota;
    if (m_storeFailed || !m_draft)
        return Malformed;
    if (checksum && !HeaderText::equalsIgnoringCase(*checksum, m_md5.hex()))
        return ChecksumMismatch;
    if (m_byToken && !m_services.uploadTokens.use(*field("k"), unixNow()))
        return KeyRefused;

    const int64_t now = unixNow();
    // The quota is checked where the record is written, in one transaction with it.
    const int64_t quota = m_services.config.quotaFor(*m_account, now);
    Upload upload;
    upload.accountId = m_account->id;
    upload.code = m_code;
    upload.fileName = name;
    upload.contentType = ContentTypes::forExtension(extension);
    upload.size = m_size;
    upload.created = now;
    if (!m_draft->commit()) {
        if (!m_draft->full())
            return Malformed;
        std::fprintf(stderr, "upload refused: the disk of the data folder is full\n");
        return OverQuota;
    }
    const auto added = m_services.uploads.add(upload, quota);
    if (!added) {
        m_services.files.remove(upload.code);
        return OverQuota;
    }
    answer = ReplyText::upload(m_services.config.linkBase() + "/" + upload.code, added->id,
                               added->usage);
    return 0;
}
