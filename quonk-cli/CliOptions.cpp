#include "CliOptions.h"

#include <QMap>

namespace {

// How many arguments each command takes: exactly n, or at least 1 for -1.
const QMap<QString, int> arity{
    {QStringLiteral("up"), -1},          {QStringLiteral("history"), 0},
    {QStringLiteral("delete"), 1},       {QStringLiteral("thumbnail"), 1},
    {QStringLiteral("latest-build"), 0}, {QStringLiteral("login"), 1},
    {QStringLiteral("logout"), 0},       {QStringLiteral("web-login"), 0}};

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
    const auto expected = arity.find(options.command);
    if (expected == arity.end()) {
        error = QStringLiteral("unknown command %1").arg(options.command);
        return std::nullopt;
    }
    const auto count = options.arguments.size();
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
        "  thumbnail ID      write the upload's thumbnail image to stdout\n"
        "  latest-build      print the newest published build number\n"
        "  login EMAIL       log in (password and code from the terminal or stdin)\n"
        "  logout            forget the stored login\n"
        "  web-login         print a one-time link that logs the browser in\n"
        "The API key comes from QUONK_API_KEY, else from the stored login.\n");
}
