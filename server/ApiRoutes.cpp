#include "ApiRoutes.h"

#include "LoginCheck.h"
#include "ReplyText.h"
#include "Router.h"
#include "Secrets.h"
#include "Services.h"
#include "UploadBody.h"

#include <QByteArray>
#include <charconv>

namespace {

constexpr const char* kPlain = "text/plain; charset=utf-8";

using enum ReplyText::Status;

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

void hist(Services& services, const HttpRequest& req, HttpResponse& res) {
    const auto account = services.accounts.byKey(req.param("k"));
    reply(res, account ? historyText(services, account->id) : ReplyText::status(KeyRefused));
}

void del(Services& services, const HttpRequest& req, HttpResponse& res) {
    const auto account = services.accounts.byKey(req.param("k"));
    if (!account)
        return reply(res, ReplyText::status(KeyRefused));
    if (const auto id = toId(req.param("i"))) {
        if (const auto removed = services.uploads.remove(account->id, *id, unixNow())) {
            if (services.files.remove(removed->code) && services.thumbnails.remove(removed->code))
                services.intents.forget(removed->code);
        }
    }
    reply(res, historyText(services, account->id));
}

void thumb(Services& services, const HttpRequest& req, HttpResponse& res) {
    const auto account = services.accounts.byKey(req.param("k"));
    const auto id = toId(req.param("i"));
    const auto upload = account && id ? services.uploads.find(account->id, *id) : std::nullopt;
    const auto image =
        upload
            ? services.thumbnails.thumbnail(services.files, upload->code,
                                            static_cast<uint64_t>(services.config.maxUploadBytes))
            : std::nullopt;
    if (!image)
        return reply(res, ReplyText::status(KeyRefused));
    reply(res, QByteArray::fromStdString(*image).toBase64().toStdString());
}

// A one-use token for the browser's sign-in link, so that the key stays out of addresses. A key
// does not stand for the second factor: with two-factor login on, the page asks for the code.
void weblogin(Services& services, const HttpRequest& req, HttpResponse& res) {
    const auto account = services.accounts.byKey(req.param("k"));
    if (!account)
        return reply(res, ReplyText::status(KeyRefused));
    if (!services.rates.take("weblogin", std::to_string(account->id), WebLogins::kIssueInterval,
                             WebLogins::kIssueBurst, unixNow())) {
        res.status = 429;
        return reply(res, "Too many sign-in links; wait a minute.");
    }
    reply(res, services.webLogins.issue({account->id, account->twoFactorEnabled()},
                                        WebLogins::kApiLifetime, unixNow()));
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
        {"/api/auth", auth}, {"/api/hist", hist},         {"/api/del", del},
        {"/api/warm", warm}, {"/api/weblogin", weblogin},
    };
    // A preview may decode a large picture.
    router.postInPool("/api/thumb", [&services](const HttpRequest& req, HttpResponse& res) {
        thumb(services, req, res);
    });
    router.postStream("/api/up", [&services](const HttpRequest& req) {
        return std::make_unique<UploadBody>(services, req);
    });
    for (const auto& [path, handler] : routes) {
        router.post(path, [&services, handler](const HttpRequest& req, HttpResponse& res) {
            handler(services, req, res);
        });
    }
}

} // namespace ApiRoutes
