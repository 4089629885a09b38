#include "ApiRoutes.h"

#include "ContentTypes.h"
#include "LoginCheck.h"
#include "Multipart.h"
#include "ReplyText.h"
#include "Router.h"
#include "Secrets.h"
#include "Services.h"
#include "UploadName.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <charconv>

namespace {

constexpr const char* kPlain = "text/plain; charset=utf-8";
constexpr size_t kCodeLength = 10; // 60 bits

// The reply statuses; -1 also answers a wrong password and -2 anything unreadable.
enum Status {
    KeyRefused = -1,
    Malformed = -2,
    ChecksumMismatch = -3,
    OverQuota = -4,
    TypeRefused = -5,
    TooLarge = -6,
    CodeNeeded = -7,
    WrongCode = -8,
    TooManyCodes = -9,
    SetupNeeded = -10,
};

void reply(HttpResponse& res, const std::string& text) {
    res.setContent(text, kPlain);
}

std::optional<int64_t> toId(const std::string& text) {
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string linkFor(const Services& services, const std::string& code) {
    return services.config.linkBase() + "/" + code;
}

std::string historyText(Services& services, int64_t accountId) {
    std::vector<ReplyText::HistoryLine> lines;
    for (const Upload& upload : services.uploads.latest(accountId, services.config.historyLimit)) {
        lines.push_back({upload.id, upload.created, linkFor(services, upload.code), upload.fileName,
                         upload.views, upload.size});
    }
    return ReplyText::history(lines);
}

std::string loginReply(Services& services, const Account& account) {
    return ReplyText::login(account.type, account.apiKey, account.expiry,
                            services.uploads.usage(account.id));
}

void auth(Services& services, const HttpRequest& req, HttpResponse& res) {
    const std::string email = req.param("e");
    if (req.hasParam("k")) {
        const auto account = services.accounts.byKey(req.param("k"));
        const bool ok = account && account->email == Accounts::normalizeEmail(email);
        reply(res, ok ? loginReply(services, *account) : ReplyText::status(KeyRefused));
        return;
    }
    const LoginCheck check =
        LoginCheck::run(services, req.client, email, req.param("p"), req.param("o"), unixNow());
    using Outcome = LoginCheck::Outcome;
    switch (check.outcome) {
    case Outcome::Unavailable:
        res.status = 503;
        return;
    case Outcome::LoggedIn:
        return reply(res, loginReply(services, *check.account));
    case Outcome::WrongPassword:
        return reply(res, ReplyText::status(KeyRefused));
    case Outcome::CodeNeeded:
        return reply(res, ReplyText::status(CodeNeeded));
    case Outcome::WrongCode:
        return reply(res, ReplyText::status(WrongCode));
    case Outcome::TooManyCodes:
        return reply(res, ReplyText::status(TooManyCodes));
    case Outcome::SetupNeeded:
        return reply(res, ReplyText::status(SetupNeeded));
    }
}

int storeUpload(Services& services, const Account& account,
                const std::vector<Multipart::Part>& parts, std::string& answer) {
    const Multipart::Part* file = Multipart::find(parts, "f");
    const Multipart::Part* checksum = Multipart::find(parts, "c");
    if (!file || !file->fileName || !checksum)
        return Malformed;
    const auto size = static_cast<int64_t>(file->data.size());
    if (size > services.config.maxUploadBytes)
        return TooLarge;
    const std::string name = UploadName::clean(*file->fileName);
    const std::string extension = UploadName::extension(name);
    const auto& accepted = services.config.acceptedTypes;
    if (!accepted.empty() && !accepted.count(extension))
        return TypeRefused;
    const QByteArray md5 =
        QCryptographicHash::hash(QByteArrayView(file->data.data(), size), QCryptographicHash::Md5)
            .toHex();
    if (QByteArray(checksum->data.data(), checksum->data.size()).toLower() != md5)
        return ChecksumMismatch;

    const int64_t now = unixNow();
    const int64_t quota = services.config.quotaFor(account, now);
    if (services.uploads.usage(account.id) + size > quota)
        return OverQuota;
    Upload upload;
    upload.accountId = account.id;
    upload.code = Secrets::randomToken(kCodeLength);
    upload.fileName = name;
    upload.contentType = ContentTypes::forExtension(extension);
    upload.size = size;
    upload.created = now;
    if (!services.files.write(upload.code, file->data))
        return Malformed;
    const auto id = services.uploads.add(upload, quota);
    if (!id) {
        services.files.remove(upload.code);
        return OverQuota;
    }
    answer =
        ReplyText::upload(linkFor(services, upload.code), *id, services.uploads.usage(account.id));
    return 0;
}

// Holds the body, then answers from its parts.
class UploadBody : public BodyReceiver {
public:
    UploadBody(Services& services, std::optional<std::string> boundary)
        : m_services(services), m_boundary(std::move(boundary)) {}

    std::optional<HttpResponse> receive(std::string_view bytes) override {
        m_body.append(bytes);
        return std::nullopt;
    }

    void finish(HttpResponse& res) override {
        const auto parts = m_boundary ? Multipart::parse(m_body, *m_boundary) : std::nullopt;
        if (!parts)
            return reply(res, ReplyText::status(Malformed));
        const Multipart::Part* key = Multipart::find(*parts, "k");
        const auto account = key ? m_services.accounts.byKey(key->data) : std::nullopt;
        if (!account)
            return reply(res, ReplyText::status(KeyRefused));
        std::string answer;
        const int status = storeUpload(m_services, *account, *parts, answer);
        reply(res, status == 0 ? answer : ReplyText::status(status));
    }

private:
    Services& m_services;
    std::optional<std::string> m_boundary;
    std::string m_body;
};

void hist(Services& services, const HttpRequest& req, HttpResponse& res) {
    const auto account = services.accounts.byKey(req.param("k"));
    reply(res, account ? historyText(services, account->id) : ReplyText::status(KeyRefused));
}

void del(Services& services, const HttpRequest& req, HttpResponse& res) {
    const auto account = services.accounts.byKey(req.param("k"));
    if (!account)
        return reply(res, ReplyText::status(KeyRefused));
    if (const auto id = toId(req.param("i"))) {
        if (const auto removed = services.uploads.remove(account->id, *id)) {
            services.files.remove(removed->code);
            services.thumbnails.remove(removed->code);
        }
    }
    reply(res, historyText(services, account->id));
}

void thumb(Services& services, const HttpRequest& req, HttpResponse& res) {
    const auto account = services.accounts.byKey(req.param("k"));
    const auto id = toId(req.param("i"));
    const auto upload = account && id ? services.uploads.find(account->id, *id) : std::nullopt;
    const auto image =
        upload ? services.thumbnails.thumbnail(services.files.path(upload->code), upload->code)
               : std::nullopt;
    if (!image)
        return reply(res, ReplyText::status(KeyRefused));
    reply(res, QByteArray::fromStdString(*image).toBase64().toStdString());
}

// A one-use token for the browser's sign-in link, so that the key stays out of addresses.
void weblogin(Services& services, const HttpRequest& req, HttpResponse& res) {
    const auto account = services.accounts.byKey(req.param("k"));
    if (!account)
        return reply(res, ReplyText::status(KeyRefused));
    reply(res, services.webLogins.issue({account->id, false}, WebLogins::kApiLifetime, unixNow()));
}

void warm(Services& services, const HttpRequest& req, HttpResponse& res) {
    // Touches the account's rows so the first real call after a pause finds them cached.
    const auto account = services.accounts.byKey(req.param("k"));
    if (account)
        services.uploads.latest(account->id, services.config.historyLimit);
    reply(res, ReplyText::status(account ? 0 : KeyRefused));
}

} // namespace

namespace ApiRoutes {

void install(Router& router, Services& services) {
    // Made now rather than by the first login that names an unknown address.
    Secrets::decoyHash();
    using Handler = void (*)(Services&, const HttpRequest&, HttpResponse&);
    const std::pair<const char*, Handler> routes[] = {
        {"/api/auth", auth},   {"/api/hist", hist}, {"/api/del", del},
        {"/api/thumb", thumb}, {"/api/warm", warm}, {"/api/weblogin", weblogin},
    };
    router.postStream("/api/up", [&services](const HttpRequest& req) {
        return std::make_unique<UploadBody>(services,
                                            Multipart::boundary(req.header("Content-Type")));
    });
    for (const auto& [path, handler] : routes) {
        router.post(path, [&services, handler](const HttpRequest& req, HttpResponse& res) {
            handler(services, req, res);
        });
    }
}

} // namespace ApiRoutes
