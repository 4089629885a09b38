#pragma once

#include "Account.h"
#include "DraftLedger.h"
#include "Md5.h"
#include "Multipart.h"
#include "ObjectStore.h"
#include "Router.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

struct Services;

// The body of POST /api/up, taken as it arrives: the small fields are kept, the file goes
// straight to a draft in the store under its new code, with its checksum computed on the way.
// The record is written only once the object is complete. The key (field "k",
// which comes first) is checked as soon as its field ends, and again when the file part
// starts: with a wrong one not a byte is stored, and the answer goes out at once.
// Field "k" may also hold an upload token, whose file needs no checksum field "c" (the
// uploaders that carry tokens compute none); a token revoked meanwhile stores nothing.
class UploadBody : public BodyReceiver, private Multipart::Handler {
public:
    // Fields other than the file hold no more than this.
    static constexpr size_t kMaxFieldBytes = 4096;
    // And all of them together no more than this.
    static constexpr size_t kMaxFormBytes = 16 * kMaxFieldBytes;
    // How often a file on its way checks the disk reserve.
    static constexpr int64_t kReserveCheckBytes = 1 << 20;

    UploadBody(Services& services, const HttpRequest& req);

    std::optional<HttpResponse> receive(std::string_view bytes) override;
    void finish(HttpResponse& res) override;

private:
    enum class Target { None, Key, Field, File };

    bool partBegin(std::string_view name, std::optional<std::string_view> fileName) override;
    bool partData(std::string_view bytes) override;
    bool partEnd() override;

    // Whether field "k" names an account (its key or an upload token); remembers the account,
    // or that the key was refused.
    bool checkKey();
    bool startFile(std::optional<std::string_view> fileName);
    void stopStoring();
    bool overQuota(int64_t more);
    bool belowReserve();
    int store(std::string& answer);
    const std::string* field(const std::string& name) const;

    Services& m_services;
    std::optional<Multipart::Reader> m_reader;
    int64_t m_announced = 0;
    int64_t m_received = 0;
    std::map<std::string, std::string, std::less<>> m_fields;
    Target m_target = Target::None;
    std::string* m_field = nullptr;
    size_t m_fieldBytes = 0;
    // A status answered at once, the rest of the body unread.
    int m_refusal = 0;
    std::optional<Account> m_account;
    bool m_byToken = false;

    bool m_fileSeen = false;
    std::optional<std::string> m_fileName;
    int64_t m_size = 0;
    Md5 m_md5;
    std::string m_code;
    std::unique_ptr<ObjectStore::Draft> m_draft;
    bool m_diskFull = false;
    int64_t m_usage = 0;
    int64_t m_quota = 0;
    int64_t m_reserveCheckedAt = 0;
    std::optional<DraftLedger::Claim> m_claim;
    bool m_storeFailed = false;
};
