#include "CliCommands.h"

#include "QuonkKit/QuonkClient.h"
#include "ServerText.h"
#include "TerminalPrompt.h"
#include "UploaderCommands.h"
#include "quonk/core/AccountTypeName.h"
#include "quonk/core/AppInfo.h"
#include "quonk/core/Keychain.h"
#include "quonk/core/Prefs.h"
#include "quonk/core/Session.h"
#include "quonk/core/UploadFailure.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <cstdio>
#include <unistd.h>

namespace {

const QString keyRefused = QStringLiteral("Authentication failure: the server refused the API key");

QString notAWebLink(const QString& link) {
    return QStringLiteral("the server gave a link that is not an http or https address: ") +
           ServerText::printable(link);
}

} // namespace

CliCommands::CliCommands(CliOptions options, std::optional<QString> apiKey, SecretStore* secrets)
    : m_options(std::move(options)), m_apiURL(m_options.api ? *m_options.api : Prefs::apiURL()),
      m_apiKey(std::move(apiKey)), m_secrets(secrets), m_out(stdout), m_err(stderr) {
    while (m_apiURL.endsWith(u'/')) {
        m_apiURL.chop(1);
    }
}

QuonkClient CliCommands::client() const {
    return AppInfo::makeClient(m_apiURL);
}

QCoro::Task<bool> CliCommands::requireKey() {
    if (!m_apiKey) {
        co_await Session::shared().restore();
        m_apiKey = Session::shared().apiKey();
    }
    if (m_apiKey) {
        co_return true;
    }
    m_err << "Authentication failure: not logged in (run quonk-cli login EMAIL or set "
             "QUONK_API_KEY)\n";
    co_return false;
}

std::optional<qint64> CliCommands::uploadId() {
    bool ok = false;
    const qint64 id = m_options.arguments[0].toLongLong(&ok);
    if (!ok) {
        m_err << "not an upload id: " << m_options.arguments[0] << '\n';
        return std::nullopt;
    }
    return id;
}

QCoro::Task<int> CliCommands::run() {
    const QString& command = m_options.command;
    if (command == u"delete" || command == u"thumbnail") {
        m_id = uploadId();
        if (!m_id) {
            co_return 1;
        }
    }
    if (command == u"uploaders" || m_options.uploader) {
        UploaderCommands uploaders(m_options, m_out, m_err);
        const int status =
            command == u"uploaders" ? uploaders.manage() : co_await uploaders.upload();
        m_out.flush();
        m_err.flush();
        co_return status;
    }
    if (command == u"up" || command == u"history" || command == u"web-login" || m_id) {
        const bool haveKey = co_await requireKey();
        if (!haveKey) {
            co_return 1;
        }
    }
    int status = 1;
    try {
        if (command == u"up") {
            status = co_await upload();
        } else if (command == u"history") {
            status = co_await history();
        } else if (command == u"delete") {
            status = co_await deleteUpload();
        } else if (command == u"thumbnail") {
            status = co_await thumbnail();
        } else if (command == u"latest-build") {
            status = co_await latestBuild();
        } else if (command == u"login") {
            status = co_await login();
        } else if (command == u"logout") {
            status = co_await logout();
        } else if (command == u"web-login") {
            status = co_await webLogin();
        }
    } catch (const ClientError& error) {
        m_err << ServerText::printable(error.description()) << '\n';
        status = 1;
    }
    m_out.flush();
    m_err.flush();
    co_return status;
}

QCoro::Task<int> CliCommands::upload() {
    for (const QString& path : m_options.arguments) {
        if (QFile file(path); !file.open(QIODevice::ReadOnly)) {
            m_err << path << ": " << file.errorString() << '\n';
            co_return 1;
        }
        QString failure;
        try {
            const UploadResult result =
                co_await client().uploadFile(*m_apiKey, path, QFileInfo(path).fileName());
            if (result.succeeded() && ServerText::isWebLink(*result.url)) {
                m_out << *result.url << '\n';
                m_out.flush();
                continue;
            }
            if (result.succeeded()) {
                failure = notAWebLink(*result.url);
            } else if (const auto refusal = UploadFailure::forStatus(result.status)) {
                failure = refusal->message;
            } else {
                failure = keyRefused;
            }
        } catch (const ClientError& error) {
            failure = UploadFailure::connection().message + QStringLiteral(" (") +
                      ServerText::printable(error.description()) + u')';
        }
        m_err << path << ": " << failure << '\n';
        co_return 1;
    }
    co_return 0;
}

int CliCommands::printHistory(const HistoryReply& reply) {
    if (reply.refused()) {
        m_err << keyRefused << '\n';
        return 1;
    }
    int status = 0;
    for (const HistoryItem& item : reply.items) {
        if (!ServerText::isWebLink(item.url)) {
            m_err << "upload " << item.id << ": " << notAWebLink(item.url) << '\n';
            status = 1;
            continue;
        }
        m_out << item.id << '\t' << ServerText::printable(item.timestamp) << '\t' << item.views
              << '\t' << (item.size ? QString::number(*item.size) : QStringLiteral("-")) << '\t'
              << item.url << '\t' << ServerText::printable(item.fileName) << '\n';
    }
    return status;
}

QCoro::Task<int> CliCommands::history() {
    co_return printHistory(co_await client().historyReply(*m_apiKey));
}

QCoro::Task<int> CliCommands::deleteUpload() {
    co_return printHistory(co_await client().deleteUploadReply(*m_apiKey, *m_id));
}

QCoro::Task<int> CliCommands::thumbnail() {
    const auto bytes = co_await client().thumbnail(*m_apiKey, *m_id);
    if (!bytes) {
        m_err << "no thumbnail for upload " << *m_id << " (or the server refused the API key)\n";
        co_return 1;
    }
    // The server's bytes could hold anything a terminal acts on.
    if (::isatty(STDOUT_FILENO)) {
        m_err << "not writing an image to a terminal: redirect the output to a file or a pipe\n";
        co_return 1;
    }
    QFile out;
    out.open(stdout, QIODevice::WriteOnly);
    out.write(*bytes);
    co_return 0;
}

QCoro::Task<int> CliCommands::webLogin() {
    const WebLoginReply reply = co_await client().webLogin(*m_apiKey);
    switch (reply.kind) {
    case WebLoginReply::Kind::Token:
        m_out << reply.address(Prefs::webURL()) << '\n';
        co_return 0;
    case WebLoginReply::Kind::KeyRefused:
        m_err << keyRefused << '\n';
        co_return 1;
    case WebLoginReply::Kind::NotOffered:
        m_err << "This quonk server can't make web-login links.\n";
        co_return 1;
    }
    co_return 1;
}

QCoro::Task<int> CliCommands::latestBuild() {
    const auto build = co_await client().latestMacBuild();
    if (!build) {
        m_err << "no build published\n";
        co_return 1;
    }
    m_out << *build << '\n';
    co_return 0;
}

QCoro::Task<int> CliCommands::login() {
    const QString email = m_options.arguments[0];
    const auto password = TerminalPrompt::readSecret(QStringLiteral("Password: "));
    if (!password) {
        m_err << "no password given\n";
        co_return 1;
    }
    std::optional<QString> code;
    for (;;) {
        LoginReply reply;
        try {
            reply = co_await client().login(email, *password, code);
        } catch (const ClientError& error) {
            m_err << "Connection with server went wrong.  Please check your connection and try "
                     "again.\n\n"
                  << ServerText::printable(error.description()) << '\n';
            co_return 1;
        }
        switch (reply.kind) {
        case LoginReply::Kind::LoggedIn: {
            const AuthResult& account = *reply.account;
            co_await Session::shared().store(account, email);
            // The session only logs a failed write: read the key back to know.
            if (co_await Keychain::readAPIKey(m_secrets) != account.apiKey) {
                m_err << "Logged in, but the API key couldn't be stored in the desktop's "
                         "credential store (Secret Service), so the login won't last.\n";
                co_return 1;
            }
            m_out << "Account Type: " << accountTypeName(account.accountType) << '\n'
                  << "Expiry Date: " << ServerText::printable(account.expiry) << '\n'
                  << "Disk Usage: "
                  << QLocale::system().formattedDataSize(account.usage, 1,
                                                         QLocale::DataSizeSIFormat)
                  << '\n';
            co_return 0;
        }
        case LoginReply::Kind::WrongPassword:
            m_err << "The username or password you entered is incorrect.\n";
            co_return 1;
        case LoginReply::Kind::TooManyCodes:
            m_err << "Too many wrong codes. Wait 15 minutes and try again.\n";
            co_return 1;
        case LoginReply::Kind::SetupNeeded:
            m_err << "Two-factor login is required for this account, but it isn't set up yet. "
                     "Log in on the quonk website to set it up, then log in here with the code "
                     "from your authenticator app.\n";
            co_return 1;
        case LoginReply::Kind::WrongCode:
            m_err << "That code didn't work. Check the time on your phone is right, or use a "
                     "recovery code.\n";
            [[fallthrough]];
        case LoginReply::Kind::CodeNeeded:
            m_err.flush();
            code = TerminalPrompt::readSecret(QStringLiteral("Two-factor code: "));
            if (!code) {
                m_err << "no two-factor code given\n";
                co_return 1;
            }
            break;
        }
    }
}

QCoro::Task<int> CliCommands::logout() {
    co_await Session::shared().logOut();
    co_return 0;
}
