#pragma once

#include "Account.h"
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
// which comes first) is checked when the file part starts: with a wrong one not a byte is
// stored, and the answer goes out at once.
class UploadBody : public BodyReceiver, private Multipart::Handler {
public:
    // Fields other than the file hold no more than this.
    static constexpr size_t kMaxFieldBytes = 4096;

    UploadBody(Services& services, const HttpRequest& req);

    std::optional<HttpResponse> receive(std::string_view bytes) override;
    void finish(HttpResponse& res) override;

private:
    enum class Target { None, Field, File };

    bool partBegin(std::string_view name, std::optional<std::string_view> fileName) override;
    bool partData(std::string_view bytes) override;
    bool partEnd() override;

    bool startFile(std::optional<std::string_view> fileName);
    void stopStoring();
    int store(std::string& answer);
    const std::string* field(const std::string& name) const;

    Services& m_services;
    std::optional<Multipart::Reader> m_reader;
    int64_t m_announced = 0;
    std::map<std::string, std::string, std::less<>> m_fields;
    Target m_target = Target::None;
    std::string* m_field = nullptr;
    bool m_keyRefused = false;
    std::optional<Account> m_account;

    bool m_fileSeen = false;
    std::optional<std::string> m_fileName;
    int64_t m_size = 0;
    Md5 m_md5;
    std::string m_code;
    std::unique_ptr<ObjectStore::Draft> m_draft;
    bool m_diskFull = false;
    bool m_storeFailed = false;
};
