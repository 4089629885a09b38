#pragma once

#include <QStringList>
#include <optional>

// The parsed command line: quonk-cli [--api URL] COMMAND [ARGS...].
struct CliOptions {
    std::optional<QString> api;
    QString command;
    QStringList arguments;
    // up --uploader FILE.sxcu|NAME
    std::optional<QString> uploader;
    // uploaders use NAME --kind image|file|text|url
    std::optional<QString> kind;

    // Absent (with a message in `error`) when the line is not usable.
    static std::optional<CliOptions> parse(const QStringList& arguments, QString& error);
    static QString usage();
};
