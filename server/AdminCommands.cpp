#include "AdminCommands.h"

#include "ReleaseFiles.h"
#include "Secrets.h"
#include "Services.h"
#include "StoreMigration.h"
#include "UploaderFile.h"
#include "db/DatabaseCopy.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>

namespace {

bool readFile(const std::string& path, std::string& bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

bool isPositive(const std::string& text, int64_t& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value > 0;
}

int addUser(Services& services, const std::string& email, std::istream& in, std::ostream& out,
            std::ostream& err) {
    std::string password;
    std::getline(in, password);
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    using Error = Accounts::CreateError;
    switch (services.accounts.create(email, password, unixNow())) {
    case Error::None:
        out << "created " << Accounts::normalizeEmail(email) << '\n';
        return 0;
    case Error::BadEmail:
        err << "not an e-mail address: " << email << '\n';
        return 1;
    case Error::WeakPassword:
        err << "the password (first line of standard input) needs at least "
            << Accounts::kMinPasswordLength << " characters\n";
        return 1;
    case Error::Exists:
        err << "an account for " << email << " exists already\n";
        return 1;
    }
    return 1;
}

int userCommand(Services& services, const std::vector<std::string>& words, std::istream& in,
                std::ostream& out, std::ostream& err) {
    const std::string& action = words[1];
    const std::string& email = words[2];
    if (action == "add" && words.size() == 3)
        return addUser(services, email, in, out, err);
    if (action == "reset-token" && words.size() == 3) {
        const auto token = services.accounts.issueResetToken(email, unixNow());
        if (!token) {
            err << "no account for " << email << '\n';
            return 1;
        }
        out << *token << '\n';
        return 0;
    }
    if (action == "set-type" && (words.size() == 4 || words.size() == 5)) {
        int64_t type = 0;
        const std::string expiry = words.size() == 5 ? words[4] : std::string();
        if ((!isPositive(words[3], type) && words[3] != "0") ||
            (!expiry.empty() && !std::regex_match(expiry, std::regex(R"(\d{4}-\d{2}-\d{2})")))) {
            err << "set-type takes a type number and an optional YYYY-MM-DD expiry\n";
            return 1;
        }
        if (!services.accounts.setType(email, type, expiry)) {
            err << "no account for " << email << '\n';
            return 1;
        }
        return 0;
    }
    if (action == "require-2fa" && words.size() == 3) {
        if (!services.accounts.setRequireTwoFactor(email)) {
            err << "no account for " << email << '\n';
            return 1;
        }
        return 0;
    }
    if (action == "reset-2fa" && words.size() == 3) {
        if (!services.accounts.resetTwoFactor(email)) {
            err << "no account for " << email << '\n';
            return 1;
        }
        out << "two-factor login is off for " << Accounts::normalizeEmail(email)
            << "; its web sessions are ended\n";
        return 0;
    }
    if (action == "show-key" && words.size() == 3) {
        const auto account = services.accounts.byEmail(email);
        if (!account) {
            err << "no account for " << email << '\n';
            return 1;
        }
        out << account->apiKey << '\n';
        return 0;
    }
    if (action == "uploader" && words.size() == 4) {
        const auto account = services.accounts.byEmail(email);
        if (!account) {
            err << "no account for " << email << '\n';
            return 1;
        }
        const std::string device = UploadTokens::deviceName(words[3]);
        if (device.empty()) {
            err << "the device name needs 1 to " << UploadTokens::kMaxDeviceBytes
                << " characters and no line breaks\n";
            return 1;
        }
        const auto token = services.uploadTokens.issue(account->id, device, unixNow());
        if (!token) {
            err << Accounts::normalizeEmail(email) << " has " << UploadTokens::kPerAccount
                << " upload tokens already; revoke one on the account page\n";
            return 1;
        }
        out << UploaderFile::json(services.config.linkBase(), device, *token);
        return 0;
    }
    if (action == "new-key" && words.size() == 3) {
        const auto account = services.accounts.byEmail(email);
        if (!account) {
            err << "no account for " << email << '\n';
            return 1;
        }
        out << services.accounts.replaceKey(account->id) << '\n';
        return 0;
    }
    return 2;
}

int publishRelease(Services& services, const std::vector<std::string>& words, std::ostream& err) {
    int64_t build = 0;
    if (!isPositive(words[2], build)) {
        err << "the build must be a positive number\n";
        return 1;
    }
    std::string zip, signature;
    if (!readFile(words[3], zip) || !readFile(words[4], signature)) {
        err << "cannot read " << words[3] << " or " << words[4] << '\n';
        return 1;
    }
    const std::string zipProblem = ReleaseFiles::zipProblem(zip);
    const std::string signatureProblem = ReleaseFiles::signatureProblem(signature);
    if (!zipProblem.empty() || !signatureProblem.empty()) {
        err << (zipProblem.empty() ? words[4] + " " + signatureProblem
                                   : words[3] + " " + zipProblem)
            << '\n';
        return 1;
    }
    // The number goes last, so nobody is told about a build whose files are not there yet.
    ObjectStore& release = *services.storage.release;
    if (!release.write("quonk-mac.zip", zip) || !release.write("quonk-mac.zip.sig", signature) ||
        !release.write("quonk-mac.txt", std::to_string(build) + "\n")) {
        err << "cannot write to " << release.location() << '\n';
        return 1;
    }
    return 0;
}

int migrateDatabase(const std::string& from, const std::string& to, std::ostream& out,
                    std::ostream& err) {
    try {
        db::DatabaseCopy::run(from, to, out);
        return 0;
    } catch (const DatabaseError& e) {
        err << "cannot copy " << Database::describe(from) << " to " << Database::describe(to)
            << ": " << e.what() << '\n';
        return 1;
    }
}

int migrateStorage(const ServerConfig& config, const std::string& from, const std::string& to,
                   std::ostream& out, std::ostream& err) {
    const std::filesystem::path folder = from.substr(std::string_view("file:").size());
    if (!std::filesystem::is_directory(folder / "files")) {
        err << "no uploads in " << folder.string() << " (it has no files folder)\n";
        return 1;
    }
    try {
        Storage source = Storage::open({from, config.s3Endpoint, config.s3Region});
        Storage target = Storage::open({to, config.s3Endpoint, config.s3Region});
        return StoreMigration::copy(source, target, out, err);
    } catch (const std::exception& e) {
        err << e.what() << '\n';
        return 1;
    }
}

// The metadata and the files move separately; each pair names one of the two copies.
int migrateBetween(const ServerConfig& config, const std::string& from, const std::string& to,
                   std::ostream& out, std::ostream& err) {
    if (from.starts_with("sqlite:") && Database::isPostgres(to))
        return migrateDatabase(from, to, out, err);
    if (from.starts_with("file:") && to.starts_with("s3://"))
        return migrateStorage(config, from, to, out, err);
    // A PostgreSQL address may carry a password.
    const auto shown = [](const std::string& url) {
        return Database::isPostgres(url) ? Database::describe(url) : url;
    };
    err << "migrate copies --from sqlite:PATH --to postgresql://… (the metadata) or --from "
           "file:DIR --to s3://BUCKET[/PREFIX] (the files), not --from "
        << shown(from) << " --to " << shown(to) << '\n';
    return 1;
}

} // namespace

namespace AdminCommands {

int run(Services& services, const std::vector<std::string>& words, std::istream& in,
        std::ostream& out, std::ostream& err) {
    if (words.size() >= 3 && words[0] == "user")
        return userCommand(services, words, in, out, err);
    if (words.size() == 5 && words[0] == "release" && words[1] == "publish")
        return publishRelease(services, words, err);
    return 2;
}

int migrate(const ServerConfig& config, const std::vector<std::string>& words, std::ostream& out,
            std::ostream& err) {
    if (words.size() == 5 && words[0] == "migrate" && words[1] == "--from" && words[3] == "--to")
        return migrateBetween(config, words[2], words[4], out, err);
    return 2;
}

int demo(Services& services, std::ostream& out) {
    const std::filesystem::path file = services.config.dataDir / "demo-account.txt";
    const std::string email = "demo@quonk.example";
    std::string password;
    if (!readFile(file.string(), password) || password.empty()) {
        password = Secrets::randomToken(16);
        if (services.accounts.create(email, password, unixNow()) != Accounts::CreateError::None)
            return 1;
        std::ofstream(file, std::ios::trunc) << password;
        std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_write);
    }
    out << "demo account: " << email << " password: " << password << std::endl;
    return 0;
}

} // namespace AdminCommands
