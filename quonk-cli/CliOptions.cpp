#include "CliOptions.h"

#include <QMap>

namespace {

// How many arguments each command takes: exactly n, or at least 1 for -1.
const QMap<QString, int> arity{
    {QStringLiteral("up"), -1},          {QStringLiteral("history"), 0},
    {QStringLiteral("delete"), 1},       {QStringLiteral("thumbnail"), 1},
    {QStringLiteral("latest-build"), 0}, {QStringLiteral("login"), 1},
    {QStringLiteral("logout"), 0},       {QStringLiteral("web-login"), 0},
    {QStringLiteral("uploaders"), -1}};

// The same for each "uploaders" subcommand.
const QMap<QString, int> uploaderArity{{QStringLiteral("import"), 1},
                                       {QStringLiteral("list"), 0},
                                       {QStringLiteral("remove"), 1},
                                       {QStringLiteral("use"), 1}};

// Takes "--name VALUE" or "--name=VALUE" out of the arguments. False, with
// `error`, when the flag has no value.
bool takeFlag(QStringList& arguments, const QString& name, std::optional<QString>& value,
              QString& error) {
    const QString flag = QStringLiteral("--") + name;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == flag) {
            if (i + 1 == arguments.size()) {
                error = QStringLiteral("%1 needs a value").arg(flag);
                return false;
            }
            value = arguments[i + 1];
            arguments.remove(i, 2);
            return true;
        }
        if (arguments[i].startsWith(flag + u'=')) {
            value = arguments[i].mid(flag.size() + 1);
            arguments.remove(i);
            return true;
        }
    }
    return true;
}

} // namespace

std::optional<CliOptions> CliOptions::parse(const QStringList& arguments, QString& error) {
    CliOptions options;
    qsizetype i = 1;
    for (; i < arguments.size() && arguments[i].startsWith(u"--"); ++i) {
        const QString& flag = arguments[i];
        if (flag == u"--api" && i + 1 < arguments.size()) {
            options.api = arguments[++i];
        } else if (flag.startsWith(u"--api=")) {
            options.api = flag.mid(6);
        } else {
            error = QStringLiteral("unknown option %1").arg(flag);
            return std::nullopt;
        }
    }
    if (i == arguments.size()) {
        error = QStringLiteral("no command given");
        return std::nullopt;
    }
    options.command = arguments[i];
    options.arguments = arguments.mid(i + 1);
    auto expected = arity.find(options.command);
    if (expected == arity.end()) {
        error = QStringLiteral("unknown command %1").arg(options.command);
        return std::nullopt;
    }
    if (!takeFlag(options.arguments, QStringLiteral("uploader"), options.uploader, error) ||
        !takeFlag(options.arguments, QStringLiteral("kind"), options.kind, error)) {
        return std::nullopt;
    }
    if (options.uploader && options.command != u"up") {
        error = QStringLiteral("--uploader goes with up only");
        return std::nullopt;
    }
    qsizetype count = options.arguments.size();
    if (options.command == u"uploaders") {
        expected = count == 0 ? uploaderArity.end() : uploaderArity.find(options.arguments[0]);
        if (expected == uploaderArity.end()) {
            error = QStringLiteral("uploaders needs import, list, remove or use");
            return std::nullopt;
        }
        --count;
    }
    if (options.kind && (options.command != u"uploaders" || options.arguments[0] != u"use")) {
        error = QStringLiteral("--kind goes with uploaders use only");
        return std::nullopt;
    }
    if (options.kind && options.kind != u"image" && options.kind != u"file" &&
        options.kind != u"text" && options.kind != u"url") {
        error = QStringLiteral("--kind is image, file, text or url");
        return std::nullopt;
    }
    if ((*expected < 0 && count == 0) || (*expected >= 0 && count != *expected)) {
        error = QStringLiteral("wrong number of arguments for %1").arg(options.command);
        return std::nullopt;
    }
    return options;
}

QString CliOptions::usage() {
    return QStringLiteral(
        "usage: quonk-cli [--api URL] COMMAND [ARGS...]\n"
        "  up FILE...        upload files, print one link per line in order\n"
        "  history           list the latest uploads (id, date, views, size, link, name)\n"
        "  delete ID         delete an upload\n"
        "  thumbnail ID      write the upload's thumbnail image to stdout (not a terminal)\n"
        "  latest-build      print the newest published build number\n"
        "  login EMAIL       log in (password and code from the terminal or stdin)\n"
        "  logout            forget the stored login\n"
        "  web-login         print a one-time link that logs the browser in\n"
        "  up --uploader FILE.sxcu|NAME FILE...\n"
        "                    upload through a custom uploader, print one link per line;\n"
        "                    a text host gets each file's text, a shortener takes links\n"
        "  uploaders import FILE.sxcu   keep a custom uploader (replaces one of its name)\n"
        "  uploaders list               name, kinds it takes, kinds it is current for\n"
        "  uploaders remove NAME        forget a custom uploader\n"
        "  uploaders use NAME [--kind image|file|text|url]\n"
        "                    make it current for the kind (default: the kinds it takes);\n"
        "                    NAME quonk is quonk's own service (for url: no shortening)\n"
        "The API key comes from QUONK_API_KEY, else from the stored login.\n");
}
