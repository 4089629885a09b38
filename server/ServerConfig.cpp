#include "ServerConfig.h"

#include "ContentTypes.h"
#include "ReplyText.h"

#include <QStandardPaths>
#include <QString>
#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>

int64_t ServerConfig::quotaFor(int64_t accountType) const {
    const auto found = quotaBytes.find(accountType);
    if (found != quotaBytes.end())
        return found->second;
    return quotaBytes.count(0) ? quotaBytes.at(0) : 0;
}

int64_t ServerConfig::quotaFor(const Account& account, int64_t now) const {
    const bool lapsed =
        !account.expiry.empty() && account.expiry < ReplyText::timestamp(now).substr(0, 10);
    return quotaFor(lapsed ? 0 : account.type);
}

std::string ServerConfig::linkBase() const {
    if (!publicUrl.empty())
        return publicUrl;
    const bool ipv6 = host.find(':') != std::string::npos;
    return "http://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string ServerConfig::databaseUrl() const {
    return database.empty() ? (dataDir / "quonk.sqlite3").string() : database;
}

Storage::Options ServerConfig::storageOptions() const {
    return {storage.empty() ? "file:" + dataDir.string() : storage, s3Endpoint, s3Region};
}

namespace {

bool toInteger(std::string_view text, int64_t& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

std::set<std::string> splitList(const std::string& text) {
    std::set<std::string> items;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        std::string item = text.substr(start, comma - start);
        for (char& c : item)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!item.empty())
            items.insert(item);
        start = comma + 1;
    }
    return items;
}

// One word of the command line, or of the settings file with its FILE:LINE.
struct Argument {
    std::string text;
    std::string origin;
};

// Options that take no value; in the settings file they are "true" or "false".
const std::set<std::string> flagOptions{"--demo"};
// Options that take one.
const std::set<std::string> valueOptions{"--config",          "--listen",        "--data",
                                         "--database",        "--public-url",    "--max-upload-mb",
                                         "--disk-reserve-mb", "--quota",         "--accept-types",
                                         "--history-limit",   "--threads",       "--registration",
                                         "--register-limit",  "--trusted-proxy", "--storage",
                                         "--s3-endpoint",     "--s3-region",     "--hash-rate"};

// The address as the server prints a peer's, or empty when the text is no single address.
std::string numericAddress(const std::string& text) {
    unsigned char bytes[sizeof(in6_addr)];
    char out[INET6_ADDRSTRLEN] = {};
    for (const int family : {AF_INET, AF_INET6}) {
        if (inet_pton(family, text.c_str(), bytes) == 1 &&
            inet_ntop(family, bytes, out, sizeof out))
            return out;
    }
    return {};
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// `--config FILE` among the options: each `key = value` line of FILE becomes `--key value`
// ahead of the command line, so the command line wins.
std::string readConfigFile(int argc, char** argv, std::vector<Argument>& args) {
    std::string path;
    for (int i = 1; i < argc && std::string_view(argv[i]).starts_with("--"); ++i) {
        const std::string option = argv[i];
        // What takes no value, or is no option at all (which parse() refuses by its name).
        if (!valueOptions.contains(option))
            continue;
        if (i + 1 >= argc)
            return option + " needs a value";
        if (option == "--config" && !path.empty())
            return "--config is given twice";
        if (option == "--config")
            path = argv[i + 1];
        ++i;
    }
    if (path.empty())
        return {};
    std::ifstream file(path);
    if (!file)
        return "cannot read " + path + ": " + std::strerror(errno);
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        const std::string origin = path + ":" + std::to_string(number);
        line = trimmed(line);
        if (line.empty() || line.front() == '#')
            continue;
        const size_t equals = line.find('=');
        const std::string key = trimmed(line.substr(0, equals));
        if (equals == std::string::npos || key.empty())
            return origin + ": expected key = value";
        const std::string value = trimmed(line.substr(equals + 1));
        if (key == "config" || key == "help" || key.starts_with("-"))
            return origin + ": unknown key " + key;
        const std::string option = "--" + key;
        if (flagOptions.contains(option)) {
            if (value != "true" && value != "false")
                return origin + ": " + key + " takes true or false";
            if (value == "true")
                args.push_back({option, origin});
            continue;
        }
        args.push_back({option, origin});
        args.push_back({value, origin});
    }
    return {};
}

std::filesystem::path defaultDataDir() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return std::filesystem::path(base.toStdString()) / "quonk-server";
}

} // namespace

CommandLine CommandLine::parse(int argc, char** argv) {
    CommandLine result;
    ServerConfig& config = result.config;
    config.acceptedTypes = ContentTypes::defaultAccepted();
    std::vector<Argument> args;
    if (std::string error = readConfigFile(argc, argv, args); !error.empty()) {
        result.error = error;
        return result;
    }
    size_t i = 0;
    const auto fail = [&result, &args, &i](std::string message) {
        const Argument& at = args[std::min(i, args.size() - 1)];
        if (!at.origin.empty()) {
            if (message.starts_with("unknown option --"))
                message = "unknown key " + message.substr(17);
            message = at.origin + ": " + message;
        }
        result.error = message;
        return result;
    };
    for (int n = 1; n < argc; ++n)
        args.push_back({argv[n], {}});
    for (; i < args.size(); ++i) {
        const std::string arg = args[i].text;
        if (arg == "--help" || arg == "-h") {
            result.help = true;
            return result;
        }
        if (!arg.starts_with("--")) {
            for (size_t n = i; n < args.size(); ++n)
                result.command.push_back(args[n].text);
            break;
        }
        if (arg == "--config") {
            ++i;
            continue;
        }
        if (arg == "--demo") {
            config.demo = true;
            continue;
        }
        if (!valueOptions.contains(arg))
            return fail("unknown option " + arg);
        if (i + 1 >= args.size())
            return fail(arg + " needs a value");
        const std::string value = args[++i].text;
        int64_t number = 0;
        if (arg == "--listen") {
            const size_t colon = value.rfind(':');
            if (colon == std::string::npos || !toInteger(value.substr(colon + 1), number) ||
                number < 0 || number > 65535)
                return fail("--listen takes HOST:PORT");
            config.host = value.substr(0, colon);
            if (config.host.size() > 2 && config.host.front() == '[' && config.host.back() == ']')
                config.host = config.host.substr(1, config.host.size() - 2);
            config.port = static_cast<int>(number);
        } else if (arg == "--data") {
            config.dataDir = value;
        } else if (arg == "--database") {
            config.database = value;
        } else if (arg == "--public-url") {
            if (!(value.starts_with("http://") || value.starts_with("https://")) ||
                value.find_first_of(", \r\n") != std::string::npos)
                return fail("--public-url takes an http or https address");
            config.publicUrl = value.back() == '/' ? value.substr(0, value.size() - 1) : value;
        } else if (arg == "--max-upload-mb") {
            if (!toInteger(value, number) || number <= 0 || number > (1 << 20))
                return fail("--max-upload-mb takes a positive number");
            config.maxUploadBytes = number * 1024 * 1024;
        } else if (arg == "--disk-reserve-mb") {
            if (!toInteger(value, number) || number < 0 || number > (1LL << 40))
                return fail("--disk-reserve-mb takes a number of megabytes");
            config.diskReserveBytes = number * 1024 * 1024;
        } else if (arg == "--quota") {
            const size_t equals = value.find('=');
            int64_t megabytes = 0;
            if (equals == std::string::npos || !toInteger(value.substr(0, equals), number) ||
                !toInteger(value.substr(equals + 1), megabytes) || number < 0 || megabytes < 0)
                return fail("--quota takes TYPE=MB");
            config.quotaBytes[number] = megabytes * 1024 * 1024;
        } else if (arg == "--accept-types") {
            config.acceptedTypes = value == "*" ? std::set<std::string>{} : splitList(value);
        } else if (arg == "--history-limit") {
            if (!toInteger(value, number) || number < 1 || number > 1000)
                return fail("--history-limit takes a number from 1 to 1000");
            config.historyLimit = static_cast<int>(number);
        } else if (arg == "--threads") {
            if (!toInteger(value, number) || number < 1 || number > 256)
                return fail("--threads takes a number from 1 to 256");
            config.threads = static_cast<int>(number);
        } else if (arg == "--registration") {
            if (value != "open" && value != "closed")
                return fail("--registration takes open or closed");
            config.registrationOpen = value == "open";
        } else if (arg == "--register-limit") {
            if (!toInteger(value, number) || number < 1 || number > 100000)
                return fail("--register-limit takes a number from 1 to 100000");
            config.registrationsPerClient = static_cast<int>(number);
        } else if (arg == "--trusted-proxy") {
            const std::string address = numericAddress(value);
            if (address.empty())
                return fail("--trusted-proxy takes one numeric address (repeat it for more), not " +
                            value);
            config.trustedProxies.insert(address);
        } else if (arg == "--storage") {
            std::string reason;
            if (!Storage::valid(value, reason))
                return fail(reason);
            config.storage = value;
        } else if (arg == "--s3-endpoint") {
            if (!(value.starts_with("http://") || value.starts_with("https://")))
                return fail("--s3-endpoint takes an http or https address");
            config.s3Endpoint = value;
        } else if (arg == "--s3-region") {
            config.s3Region = value;
        } else if (arg == "--hash-rate") {
            if (!toInteger(value, number) || number < 1 || number > 100000)
                return fail("--hash-rate takes a number from 1 to 100000");
            config.hashesPerMinute = static_cast<int>(number);
        } else {
            return fail("unknown option " + arg);
        }
    }
    result.dataGiven = !config.dataDir.empty();
    if (config.dataDir.empty())
        config.dataDir = defaultDataDir();
    return result;
}

const char* CommandLine::usage() {
    return R"(usage: quonk-server [options]                 serve
       quonk-server [options] --demo          create a demo account once, then serve
       quonk-server [--data DIR] user add EMAIL            (password on stdin)
       quonk-server [--data DIR] user reset-token EMAIL
       quonk-server [--data DIR] user set-type EMAIL TYPE [YYYY-MM-DD]
       quonk-server [--data DIR] user require-2fa EMAIL
       quonk-server [--data DIR] user reset-2fa EMAIL      (turn it off, end web sessions)
       quonk-server [--data DIR] user show-key EMAIL
       quonk-server [--data DIR] user new-key EMAIL        (the old key stops working)
       quonk-server [--data DIR] user uploader EMAIL DEVICE  (a custom uploader file on stdout)
       quonk-server [--data DIR] release publish BUILD ZIP SIG
       quonk-server migrate --from sqlite:PATH --to postgresql://…
                                              copy every row; safe to run again
       quonk-server [options] migrate --from file:DIR --to s3://BUCKET[/PREFIX]
                                              copy every stored file; safe to run again
options:
  --config FILE            options from FILE, one `name = value` a line (the long option
                           without --; --demo as demo = true); the command line wins
  --listen HOST:PORT       address to serve on (default 127.0.0.1:8917; port 0 picks one)
  --data DIR               data folder (default $XDG_DATA_HOME/quonk-server)
  --database URL           metadata database: a SQLite file (default quonk.sqlite3 in the
                           data folder) or postgresql://USER@HOST:PORT/NAME
  --public-url URL         address links are made with (default http://HOST:PORT)
  --max-upload-mb N        largest accepted file (default 100)
  --disk-reserve-mb N      free space uploads must leave on the data disk (default 64)
  --quota TYPE=MB          storage of accounts of TYPE (defaults 0=2048 1=51200 2=51200 9=512000)
  --accept-types LIST      accepted extensions, comma-separated, or * for any
  --history-limit N        uploads listed by hist (default 10)
  --threads N              worker threads (default 16)
  --registration open|closed
                           whether anyone may create an account on the web (default
                           closed: accounts come from `user add`; open with --demo)
  --register-limit N       accounts one client address may create a day (default 3)
  --hash-rate N            password checks (log in, register, reset) one client address
                           may cause a minute (default 30)
  --trusted-proxy ADDRESS  a reverse proxy whose X-Forwarded-For and X-Forwarded-Proto are
                           believed (give the address it connects from; repeat for more)
  --storage URL            where uploads live: file:DIR (default file:DATA) or
                           s3://BUCKET[/PREFIX], with the keys in AWS_ACCESS_KEY_ID and
                           AWS_SECRET_ACCESS_KEY
  --s3-endpoint URL        the S3-compatible store (default https://s3.REGION.amazonaws.com)
  --s3-region REGION       its region (default us-east-1)
)";
}
