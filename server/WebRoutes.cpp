#include "WebRoutes.h"

#include "Base32.h"
#include "LoginCheck.h"
#include "Router.h"
#include "Secrets.h"
#include "Services.h"
#include "SignUp.h"
#include "Totp.h"
#include "UploaderFile.h"
#include "WebPages.h"

#include <charconv>

namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kSessionCookie = "quonk_session";
constexpr const char* kCsrfCookie = "quonk_csrf";

std::string cookie(const HttpRequest& req, std::string_view name) {
    const std::string header = req.header("Cookie");
    size_t start = 0;
    while (start < header.size()) {
        size_t end = header.find(';', start);
        if (end == std::string::npos)
            end = header.size();
        std::string_view pair(header.data() + start, end - start);
        while (!pair.empty() && pair.front() == ' ')
            pair.remove_prefix(1);
        if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=')
            return std::string(pair.substr(name.size() + 1));
        start = end + 1;
    }
    return {};
}

class Web : public std::enable_shared_from_this<Web> {
public:
    explicit Web(Services& services) : m_services(services) {}

    void install(Router& router);

private:
    std::string cookieAttributes(int64_t maxAge) const {
        const bool secure = m_services.config.publicUrl.starts_with("https://");
        return "; Path=/; HttpOnly; SameSite=Lax; Max-Age=" + std::to_string(maxAge) +
               (secure ? "; Secure" : "");
    }

    // The forms of a browser with a session carry a token derived from it, which another site
    // can neither read nor choose by setting a cookie; without one, a random token that is also
    // set as a cookie when the browser has none yet.
    std::string csrfToken(const HttpRequest& req, HttpResponse& res) const {
        const std::string session = cookie(req, kSessionCookie);
        if (!session.empty())
            return sessionCsrf(session);
        std::string token = cookie(req, kCsrfCookie);
        if (token.size() != 32) {
            token = Secrets::randomToken(32);
            res.setHeader("Set-Cookie", kCsrfCookie + ("=" + token) + cookieAttributes(86400));
        }
        return token;
    }

    static bool csrfValid(const HttpRequest& req) {
        const std::string session = cookie(req, kSessionCookie);
        const std::string expected =
            session.empty() ? cookie(req, kCsrfCookie) : sessionCsrf(session);
        return expected.size() == 32 && Secrets::equal(expected, req.param("csrf"));
    }

    static std::string sessionCsrf(std::string_view session) {
        static constexpr char kHex[] = "0123456789abcdef";
        const std::string digest = Secrets::digest(std::string("csrf ").append(session));
        std::string token;
        for (size_t i = 0; i < 16; ++i) {
            const auto byte = static_cast<unsigned char>(digest[i]);
            token += kHex[byte >> 4];
            token += kHex[byte & 15];
        }
        return token;
    }

    static void html(HttpResponse& res, const std::string& page, int status = 200) {
        res.status = status;
        // Pages carry no script and load nothing from elsewhere; say so to the browser.
        res.setHeader("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; "
                                                 "form-action 'self'; frame-ancestors 'none'");
        res.setHeader("X-Content-Type-Options", "nosniff");
        res.setContent(page, kHtml);
    }

    static void redirect(HttpResponse& res, const std::string& to) {
        res.status = 303;
        res.setHeader("Location", to);
    }

    void startSession(HttpResponse& res, int64_t accountId) {
        const std::string token = m_services.sessions.start(accountId, unixNow());
        res.setHeader("Set-Cookie",
                      kSessionCookie + ("=" + token) + cookieAttributes(WebSessions::kLifetime));
    }

    std::optional<Account> sessionAccount(const HttpRequest& req) {
        const auto id = m_services.sessions.accountFor(cookie(req, kSessionCookie), unixNow());
        return id ? m_services.accounts.byId(*id) : std::nullopt;
    }

    // The password again, for what changes how the account is reached: the second factor and
    // the key. It counts as a login attempt, with the same back-off.
    bool passwordConfirmed(const HttpRequest& req, const Account& account) {
        using Outcome = LoginCheck::Outcome;
        const Outcome outcome = LoginCheck::run(m_services, req.client, account.email,
                                                req.param("password"), {}, unixNow())
                                    .outcome;
        return outcome != Outcome::WrongPassword && outcome != Outcome::Unavailable;
    }

    // Every form answer starts here; a forged post gets a 403 and nothing else happens.
    bool refuseForgery(const HttpRequest& req, HttpResponse& res) {
        if (csrfValid(req))
            return false;
        html(res,
             WebPages::notice("Form expired", "Please reload the page and try again.", req.path,
                              "Reload"),
             403);
        return true;
    }

    void registerPost(const HttpRequest& req, HttpResponse& res);
    void loginPost(const HttpRequest& req, HttpResponse& res);
    void resetPost(const HttpRequest& req, HttpResponse& res);
    void accountPage(const HttpRequest& req, HttpResponse& res, const std::string& error = {},
                     const std::string& uploaderError = {});
    void twoFactorPost(const HttpRequest& req, HttpResponse& res);
    bool signInThrottled(const HttpRequest& req, HttpResponse& res);
    void signInLinkGet(const HttpRequest& req, HttpResponse& res);
    void signInLinkPost(const HttpRequest& req, HttpResponse& res);
    void newKeyPost(const HttpRequest& req, HttpResponse& res);
    void uploaderPost(const HttpRequest& req, HttpResponse& res);
    void revokeUploaderPost(const HttpRequest& req, HttpResponse& res);

    static std::string closedPage() {
        return WebPages::notice("Registration is closed",
                                "This server takes no new accounts. Ask its administrator for one.",
                                "/login.html", "Log in");
    }

    static void tooManyAttempts(HttpResponse& res, const std::string& again) {
        html(res,
             WebPages::notice("Too many attempts", "Wait a minute and try again.", again, "Back"),
             429);
    }

    Services& m_services;
};

void Web::registerPost(const HttpRequest& req, HttpResponse& res) {
    if (refuseForgery(req, res))
        return;
    const std::string email = req.param("email");
    const std::string password = req.param("password");
    const std::string csrf = csrfToken(req, res);
    if (password != req.param("password2"))
        return html(res, WebPages::registerForm(csrf, "The passwords differ.", email), 400);
    using Outcome = SignUp::Outcome;
    switch (SignUp::run(m_services, req.client, email, password, unixNow())) {
    case Outcome::Created:
        return html(res, WebPages::notice("Account created", "You can log in now.", "/login.html",
                                          "Log in"));
    case Outcome::Closed:
        return html(res, closedPage(), 403);
    case Outcome::TooManyAccounts:
        return html(
            res,
            WebPages::registerForm(
                csrf, "Too many new accounts from your address today. Try tomorrow.", email),
            429);
    case Outcome::Throttled:
        return tooManyAttempts(res, "/register.html");
    case Outcome::BadEmail:
        return html(res, WebPages::registerForm(csrf, "That is no e-mail address.", email), 400);
    case Outcome::WeakPassword:
        return html(
            res, WebPages::registerForm(csrf, "Use at least 8 characters for the password.", email),
            400);
    case Outcome::Exists:
        return html(
            res,
            WebPages::registerForm(csrf, "There is already an account for that address.", email),
            409);
    }
}

void Web::loginPost(const HttpRequest& req, HttpResponse& res) {
    if (refuseForgery(req, res))
        return;
    const std::string email = req.param("email");
    const LoginCheck check = LoginCheck::run(m_services, req.client, email, req.param("password"),
                                             req.param("code"), unixNow());
    const std::string csrf = csrfToken(req, res);
    using Outcome = LoginCheck::Outcome;
    switch (check.outcome) {
    case Outcome::Unavailable:
        return html(res,
                    WebPages::loginForm(csrf, "Logging in is not possible right now. Try later.",
                                        email, false),
                    503);
    case Outcome::LoggedIn:
    case Outcome::SetupNeeded: // the account page is where it gets set up
        startSession(res, check.account->id);
        return redirect(res, "/account");
    case Outcome::WrongPassword:
        return html(
            res, WebPages::loginForm(csrf, "Wrong e-mail address or password.", email, false), 403);
    case Outcome::CodeNeeded:
        return html(res, WebPages::loginForm(csrf, "Enter your two-factor code.", email, true),
                    401);
    case Outcome::WrongCode:
        return html(res, WebPages::loginForm(csrf, "That code didn't work.", email, true), 403);
    case Outcome::TooManyCodes:
        return html(
            res, WebPages::loginForm(csrf, "Too many wrong codes. Wait 15 minutes.", email, true),
            429);
    }
}

void Web::resetPost(const HttpRequest& req, HttpResponse& res) {
    if (refuseForgery(req, res))
        return;
    const std::string email = req.param("email");
    const auto slot = m_services.hashes.admit(req.client, unixNow());
    if (!slot)
        return tooManyAttempts(res, "/reset_password.html");
    if (m_services.accounts.resetPassword(email, req.param("token"), req.param("password"),
                                          unixNow()))
        return html(res, WebPages::notice("Password changed", "You can log in with it now.",
                                          "/login.html", "Log in"));
    html(res,
         WebPages::resetForm(csrfToken(req, res),
                             "That token is not valid (or the password is shorter than 8 "
                             "characters).",
                             email),
         400);
}

void Web::accountPage(const HttpRequest& req, HttpResponse& res, const std::string& error,
                      const std::string& uploaderError) {
    const auto account = sessionAccount(req);
    if (!account)
        return redirect(res, "/login.html");
    WebPages::AccountView view;
    view.account = *account;
    view.usage = m_services.uploads.usage(account->id);
    view.quota = m_services.config.quotaFor(*account, unixNow());
    view.uploads = m_services.uploads.latest(account->id, 100);
    view.linkBase = m_services.config.linkBase();
    view.csrf = csrfToken(req, res);
    view.error = error;
    view.uploadTokens = m_services.uploadTokens.list(account->id);
    view.uploaderError = uploaderError;
    if (!account->twoFactorEnabled()) {
        const std::string secret = m_services.accounts.pendingSecret(account->id);
        view.setupSecret = Base32::encode(secret);
        view.setupUri = Totp::otpauthUri("quonk", account->email, secret);
    }
    res.setHeader("Cache-Control", "no-store");
    html(res, WebPages::account(view), error.empty() && uploaderError.empty() ? 200 : 400);
}

void Web::twoFactorPost(const HttpRequest& req, HttpResponse& res) {
    if (refuseForgery(req, res))
        return;
    const auto account = sessionAccount(req);
    if (!account)
        return redirect(res, "/login.html");
    if (account->twoFactorEnabled())
        return redirect(res, "/account");
    if (!passwordConfirmed(req, *account))
        return accountPage(req, res, "Wrong password: two-factor login stays off.");
    const auto codes =
        m_services.accounts.confirmTwoFactor(account->id, req.param("code"), unixNow());
    if (!codes)
        return accountPage(req, res, "That code didn't work. Check the time on your phone.");
    res.setHeader("Cache-Control", "no-store");
    html(res, WebPages::recoveryCodes(*codes));
}

// Each sign-in page or form may start a session, so a client gets them at a bounded rate.
bool Web::signInThrottled(const HttpRequest& req, HttpResponse& res) {
    if (m_services.rates.take("signin", req.client, WebLogins::kPageInterval, WebLogins::kPageBurst,
                              unixNow()))
        return false;
    tooManyAttempts(res, "/login.html");
    return true;
}

void Web::signInLinkGet(const HttpRequest& req, HttpResponse& res) {
    if (signInThrottled(req, res))
        return;
    // The link's own token (or the key of old clients) is swapped at once for one that only this
    // page's form carries; a key alone does not stand for the second factor.
    const int64_t now = unixNow();
    std::optional<WebLogins::Grant> grant;
    if (req.hasParam("t")) {
        grant = m_services.webLogins.spend(req.param("t"), now);
    } else if (const auto account = m_services.accounts.byKey(req.param("k"))) {
        grant = WebLogins::Grant{account->id, account->twoFactorEnabled()};
    }
    const auto account = grant ? m_services.accounts.byId(grant->accountId) : std::nullopt;
    if (!account)
        return redirect(res, "/login.html");
    const std::string token = m_services.webLogins.issue(*grant, WebLogins::kPageLifetime, now);
    res.setHeader("Cache-Control", "no-store");
    html(res,
         WebPages::signInLink(csrfToken(req, res), account->email, token, grant->needsCode, {}));
}

void Web::signInLinkPost(const HttpRequest& req, HttpResponse& res) {
    if (refuseForgery(req, res) || signInThrottled(req, res))
        return;
    const int64_t now = unixNow();
    const auto grant = m_services.webLogins.spend(req.param("t"), now);
    const auto account = grant ? m_services.accounts.byId(grant->accountId) : std::nullopt;
    if (!account)
        return redirect(res, "/login.html");
    if (grant->needsCode) {
        using Outcome = LoginCheck::Outcome;
        const Outcome outcome =
            LoginCheck::secondFactor(m_services, *account, req.param("code"), now);
        if (outcome != Outcome::LoggedIn) {
            const char* error = outcome == Outcome::TooManyCodes
                                    ? "Too many wrong codes. Wait 15 minutes."
                                : outcome == Outcome::Unavailable
                                    ? "Logging in is not possible right now. Try later."
                                : outcome == Outcome::CodeNeeded ? "Enter your two-factor code."
                                                                 : "That code didn't work.";
            const int status = outcome == Outcome::TooManyCodes  ? 429
                               : outcome == Outcome::Unavailable ? 503
                               : outcome == Outcome::CodeNeeded  ? 401
                                                                 : 403;
            const std::string token =
                m_services.webLogins.issue(*grant, WebLogins::kPageLifetime, now);
            res.setHeader("Cache-Control", "no-store");
            return html(
                res, WebPages::signInLink(csrfToken(req, res), account->email, token, true, error),
                status);
        }
    }
    startSession(res, account->id);
    redirect(res, "/account");
}

void Web::newKeyPost(const HttpRequest& req, HttpResponse& res) {
    if (refuseForgery(req, res))
        return;
    const auto account = sessionAccount(req);
    if (!account)
        return redirect(res, "/login.html");
    if (!passwordConfirmed(req, *account))
        return accountPage(req, res, "Wrong password: the API key stays as it was.");
    const std::string key =
        m_services.accounts.replaceKey(account->id, cookie(req, kSessionCookie));
    res.setHeader("Cache-Control", "no-store");
    html(res, WebPages::newKey(key));
}

void Web::uploaderPost(const HttpRequest& req, HttpResponse& res) {
    if (refuseForgery(req, res))
        return;
    const auto account = sessionAccount(req);
    if (!account)
        return redirect(res, "/login.html");
    // The apps get no key before that either.
    if (account->requireTwoFactor && !account->twoFactorEnabled())
        return accountPage(req, res, {},
                           "Turn on two-factor login first: this account must use it.");
    const std::string device = UploadTokens::deviceName(req.param("device"));
    if (device.empty())
        return accountPage(req, res, {},
                           "Name the device in at most 64 characters, without line breaks.");
    const auto token = m_services.uploadTokens.issue(account->id, device, unixNow());
    if (!token)
        return accountPage(req, res, {}, "This account has as many devices as it may; revoke one.");
    const std::string base = m_services.config.linkBase();
    res.setHeader("Cache-Control", "no-store");
    res.setHeader("X-Content-Type-Options", "nosniff");
    res.setHeader("Content-Disposition",
                  "attachment; filename=\"" + UploaderFile::fileName(base, device) + "\"");
    res.setContent(UploaderFile::json(base, device, *token), "application/json; charset=utf-8");
}

void Web::revokeUploaderPost(const HttpRequest& req, HttpResponse& res) {
    if (refuseForgery(req, res))
        return;
    const auto account = sessionAccount(req);
    if (!account)
        return redirect(res, "/login.html");
    const std::string id = req.param("id");
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), value);
    if (ec == std::errc() && end == id.data() + id.size())
        m_services.uploadTokens.revoke(account->id, value);
    redirect(res, "/account");
}

void Web::install(Router& router) {
    using Req = const HttpRequest&;
    using Res = HttpResponse&;
    const auto self = shared_from_this();
    router.get("/", [](Req, Res res) { redirect(res, "/login.html"); });
    router.get("/register.html", [self](Req req, Res res) {
        if (!self->m_services.config.registrationIsOpen())
            return html(res, closedPage(), 403);
        html(res, WebPages::registerForm(self->csrfToken(req, res), {}, {}));
    });
    router.post("/register.html", [self](Req req, Res res) { self->registerPost(req, res); });
    router.get("/login.html", [self](Req req, Res res) {
        html(res, WebPages::loginForm(self->csrfToken(req, res), {}, {}, false));
    });
    router.post("/login.html", [self](Req req, Res res) { self->loginPost(req, res); });
    router.get("/reset_password.html", [self](Req req, Res res) {
        html(res, WebPages::resetForm(self->csrfToken(req, res), {}, {}));
    });
    router.post("/reset_password.html", [self](Req req, Res res) { self->resetPost(req, res); });
    router.get("/login/go/", [self](Req req, Res res) { self->signInLinkGet(req, res); });
    router.post("/login/go/", [self](Req req, Res res) { self->signInLinkPost(req, res); });
    router.post("/account/key", [self](Req req, Res res) { self->newKeyPost(req, res); });
    router.get("/account", [self](Req req, Res res) { self->accountPage(req, res); });
    router.post("/account/2fa", [self](Req req, Res res) { self->twoFactorPost(req, res); });
    router.post("/account/uploader", [self](Req req, Res res) { self->uploaderPost(req, res); });
    router.post("/account/uploader/revoke",
                [self](Req req, Res res) { self->revokeUploaderPost(req, res); });
    router.post("/logout", [self](Req req, Res res) {
        if (self->refuseForgery(req, res))
            return;
        self->m_services.sessions.end(cookie(req, kSessionCookie));
        res.setHeader("Set-Cookie", kSessionCookie + std::string("=") + self->cookieAttributes(0));
        redirect(res, "/login.html");
    });
}

} // namespace

namespace WebRoutes {

void install(Router& router, Services& services) {
    std::make_shared<Web>(services)->install(router);
}

} // namespace WebRoutes
