#include "WebPages.h"

#include "Html.h"
#include "QrCode.h"
#include "ReplyText.h"

namespace WebPages {

using Html::escape;

namespace {

std::string csrfField(const std::string& csrf) {
    return "<input type=\"hidden\" name=\"csrf\" value=\"" + escape(csrf) + "\">";
}

std::string errorLine(const std::string& error) {
    return error.empty() ? std::string() : "<p class=\"error\">" + escape(error) + "</p>\n";
}

std::string input(const char* label, const char* name, const char* type,
                  const std::string& value = {}, const char* extra = "") {
    return "<label for=\"" + std::string(name) + "\">" + label + "</label><input id=\"" + name +
           "\" name=\"" + name + "\" type=\"" + type + "\" value=\"" + escape(value) + "\"" +
           extra + ">\n";
}

// The account's password, asked again by the forms that change how the account is reached.
std::string passwordInput(const char* form) {
    const std::string id = std::string("password-") + form;
    return "<label for=\"" + id + "\">Your password</label><input id=\"" + id +
           "\" name=\"password\" type=\"password\" required "
           "autocomplete=\"current-password\">\n";
}

std::string bytes(int64_t count) {
    const char* units[] = {"bytes", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(count);
    int unit = 0;
    while (value >= 1000 && unit < 4) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
    return text;
}

} // namespace

std::string registerForm(const std::string& csrf, const std::string& error,
                         const std::string& email) {
    return Html::page("Create an account",
                      errorLine(error) + "<form method=\"post\" action=\"/register.html\">" +
                          csrfField(csrf) +
                          input("E-mail", "email", "email", email, " required autofocus") +
                          input("Password (at least 8 characters)", "password", "password", {},
                                " required minlength=\"8\"") +
                          input("Password again", "password2", "password", {}, " required") +
                          "<button type=\"submit\">Create account</button></form>\n"
                          "<p><a href=\"/login.html\">Log in</a></p>");
}

std::string loginForm(const std::string& csrf, const std::string& error, const std::string& email,
                      bool askForCode) {
    std::string fields = input("E-mail", "email", "email", email, " required") +
                         input("Password", "password", "password", {}, " required");
    if (askForCode)
        fields += input("Code from your authenticator app, or a recovery code", "code", "text", {},
                        " autocomplete=\"one-time-code\" autofocus");
    return Html::page("Log in", errorLine(error) + "<form method=\"post\" action=\"/login.html\">" +
                                    csrfField(csrf) + fields +
                                    "<button type=\"submit\">Log in</button></form>\n"
                                    "<p><a href=\"/register.html\">Create an account</a> · "
                                    "<a href=\"/reset_password.html\">Forgotten password?</a></p>");
}

std::string resetForm(const std::string& csrf, const std::string& error, const std::string& email) {
    return Html::page(
        "Reset your password",
        "<p class=\"note\">Ask the administrator of this server for a reset token.</p>\n" +
            errorLine(error) + "<form method=\"post\" action=\"/reset_password.html\">" +
            csrfField(csrf) + input("E-mail", "email", "email", email, " required") +
            input("Reset token", "token", "text", {}, " required") +
            input("New password (at least 8 characters)", "password", "password", {},
                  " required minlength=\"8\"") +
            "<button type=\"submit\">Set password</button></form>");
}

std::string notice(const std::string& title, const std::string& text, const std::string& href,
                   const std::string& linkText) {
    return Html::page(title, "<p>" + escape(text) + "</p>\n<p><a href=\"" + escape(href) + "\">" +
                                 escape(linkText) + "</a></p>");
}

std::string account(const AccountView& view) {
    std::string body =
        "<p>Logged in as <strong>" + escape(view.account.email) + "</strong>. " +
        "Storage: " + bytes(view.usage) + " of " + bytes(view.quota) +
        ". Expires: " + escape(view.account.expiry.empty() ? "never" : view.account.expiry) +
        ".</p>\n<form method=\"post\" action=\"/logout\">" + csrfField(view.csrf) +
        "<button type=\"submit\">Log out</button></form>\n";

    body += "<h2>Two-factor login</h2>\n" + errorLine(view.error);
    if (view.account.twoFactorEnabled()) {
        body += "<p>Two-factor login is on.</p>\n";
    } else {
        body += std::string(view.account.requireTwoFactor
                                ? "<p>This account must use two-factor login. "
                                : "<p>") +
                "Scan the code with your authenticator app, or enter the secret by hand, then "
                "type the code the app shows.</p>\n" +
                QrCode::svg(view.setupUri) + "\n<p>Secret: <code id=\"secret\">" +
                escape(view.setupSecret) + "</code></p>\n<p class=\"note\"><code id=\"uri\">" +
                escape(view.setupUri) + "</code></p>\n" +
                "<form method=\"post\" action=\"/account/2fa\">" + csrfField(view.csrf) +
                input("Code", "code", "text", {}, " required autocomplete=\"one-time-code\"") +
                passwordInput("2fa") + "<button type=\"submit\">Turn on</button></form>\n";
    }

    body += "<h2>API key</h2>\n<p>The quonk apps log in with it. Replace it when it may have "
            "leaked: the old key stops working at once, and you log in again in the apps.</p>\n"
            "<form method=\"post\" action=\"/account/key\">" +
            csrfField(view.csrf) + passwordInput("key") +
            "<button type=\"submit\">Replace API key</button></form>\n";

    body += "<h2>Custom uploader file</h2>\n<p>For apps that upload through a custom uploader "
            "file (.sxcu), quonk among them. Each file holds an upload token of its own: it "
            "can upload to this account and do nothing else. Make one for each device, and "
            "revoke it here when the device is gone.</p>\n" +
            errorLine(view.uploaderError) + "<form method=\"post\" action=\"/account/uploader\">" +
            csrfField(view.csrf) +
            input("Device name", "device", "text", {},
                  " required maxlength=\"64\" placeholder=\"laptop\"") +
            "<button type=\"submit\">Download file</button></form>\n";
    if (!view.uploadTokens.empty()) {
        body += "<table id=\"upload-tokens\"><tr><th>Device</th><th>Made (UTC)</th><th>Last "
                "used (UTC)</th><th></th></tr>\n";
        for (const UploadToken& token : view.uploadTokens) {
            body += "<tr><td>" + escape(token.device) + "</td><td>" +
                    ReplyText::timestamp(token.created) + "</td><td>" +
                    (token.lastUsed ? ReplyText::timestamp(token.lastUsed) : "never") +
                    "</td><td><form method=\"post\" action=\"/account/uploader/revoke\">" +
                    csrfField(view.csrf) + "<input type=\"hidden\" name=\"id\" value=\"" +
                    std::to_string(token.id) +
                    "\"><button type=\"submit\">Revoke</button></form></td></tr>\n";
        }
        body += "</table>\n";
    }

    body += "<h2>Uploads</h2>\n";
    if (view.uploads.empty()) {
        body += "<p>No uploads yet.</p>";
    } else {
        body += "<table><tr><th>File</th><th>Uploaded (UTC)</th><th>Views</th><th>Size</th></tr>\n";
        for (const Upload& upload : view.uploads) {
            const std::string link = view.linkBase + "/" + upload.code;
            body += "<tr><td><a href=\"" + escape(link) + "\">" + escape(upload.fileName) +
                    "</a></td><td>" + ReplyText::timestamp(upload.created) + "</td><td>" +
                    std::to_string(upload.views) + "</td><td>" + bytes(upload.size) +
                    "</td></tr>\n";
        }
        body += "</table>";
    }
    return Html::page("Your account", body);
}

std::string recoveryCodes(const std::vector<std::string>& codes) {
    std::string list;
    for (const std::string& code : codes)
        list += "<li><code>" + escape(code) + "</code></li>";
    return Html::page("Two-factor login is on",
                      "<p>Keep these recovery codes somewhere safe. Each works once in place of a "
                      "code from your app; they are not shown again.</p>\n<ul id=\"recovery\">" +
                          list + "</ul>\n<p><a href=\"/account\">Back to your account</a></p>");
}

std::string newKey(const std::string& apiKey) {
    return Html::page("New API key",
                      "<p>Your new API key is <code id=\"key\">" + escape(apiKey) +
                          "</code>. The old one no longer works: log in again in the quonk "
                          "apps.</p>\n<p><a href=\"/account\">Back to your account</a></p>");
}

std::string signInLink(const std::string& csrf, const std::string& email, const std::string& token,
                       bool askForCode, const std::string& error) {
    std::string fields =
        csrfField(csrf) + "<input type=\"hidden\" name=\"t\" value=\"" + escape(token) + "\">";
    if (askForCode)
        fields += input("Code from your authenticator app, or a recovery code", "code", "text", {},
                        " required autocomplete=\"one-time-code\" autofocus");
    return Html::page("Open your account",
                      errorLine(error) + "<p>Continue as <strong>" + escape(email) +
                          "</strong>?</p>\n<form method=\"post\" action=\"/login/go/\">" + fields +
                          "<button type=\"submit\">Continue</button></form>\n" +
                          "<p class=\"note\">Not your account? <a href=\"/login.html\">Log "
                          "in</a> with your own.</p>");
}

} // namespace WebPages
