#include "UploaderCommands.h"

#include "QuonkKit/CustomUploaderClient.h"
#include "QuonkKit/QuonkError.h"
#include "QuonkKit/UploaderStore.h"
#include "ServerText.h"
#include "TerminalPrompt.h"
#include "quonk/core/AppInfo.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>

namespace {

using Kind = CustomUploader::Kind;
const QList<Kind> allKinds{Kind::Image, Kind::File, Kind::Text, Kind::Url};

QString kindList(const QList<Kind>& kinds) {
    QStringList names;
    for (const Kind kind : kinds) {
        names.append(CustomUploader::kindName(kind));
    }
    return names.isEmpty() ? QStringLiteral("-") : names.join(u',');
}

// The uploader in a file, or absent with the reason.
std::optional<CustomUploader> readFile(const QString& path, QByteArray* bytes, QString* why) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return std::nullopt;
    }
    *bytes = file.readAll();
    auto parsed = CustomUploader::parse(*bytes);
    if (auto* refusal = std::get_if<QString>(&parsed)) {
        *why = *refusal;
        return std::nullopt;
    }
    return std::get<CustomUploader>(std::move(parsed));
}

// The answers to an uploader's questions from the terminal (or stdin);
// absent when input ends. Answers to questions about secrets are not echoed.
std::optional<QHash<QString, QString>> askAll(const QList<UploaderQuestion>& questions,
                                              QTextStream& err) {
    static const QRegularExpression secret(QStringLiteral("pass|token|key|secret"),
                                           QRegularExpression::CaseInsensitiveOption);
    QHash<QString, QString> answers;
    for (const UploaderQuestion& question : questions) {
        if (question.kind == UploaderQuestion::Kind::Prompt) {
            const QString title =
                question.title.isEmpty() ? QStringLiteral("Input") : question.title;
            const QString prompt =
                ServerText::printable(title) +
                (question.defaultText.isEmpty()
                     ? QString()
                     : QStringLiteral(" [%1]").arg(ServerText::printable(question.defaultText))) +
                QStringLiteral(": ");
            const auto line = secret.match(title).hasMatch() ? TerminalPrompt::readSecret(prompt)
                                                             : TerminalPrompt::readLine(prompt);
            if (!line) {
                return std::nullopt;
            }
            answers.insert(question.key(), line->isEmpty() ? question.defaultText : *line);
            continue;
        }
        for (qsizetype i = 0; i < question.options.size(); ++i) {
            err << (i + 1) << ") " << ServerText::printable(question.options[i]) << '\n';
        }
        err.flush();
        const auto line =
            TerminalPrompt::readLine(QStringLiteral("Choose 1-%1: ").arg(question.options.size()));
        bool ok = false;
        const int choice = line ? line->trimmed().toInt(&ok) : 0;
        if (!ok || choice < 1 || choice > question.options.size()) {
            return std::nullopt;
        }
        answers.insert(question.key(), question.options[choice - 1]);
    }
    return answers;
}

} // namespace

UploaderCommands::UploaderCommands(const CliOptions& options, QTextStream& out, QTextStream& err)
    : m_options(options), m_out(out), m_err(err) {}

int UploaderCommands::manage() {
    const QString& subcommand = m_options.arguments[0];
    if (subcommand == u"import") {
        return import(m_options.arguments[1]);
    }
    if (subcommand == u"list") {
        return list();
    }
    if (subcommand == u"remove") {
        return remove(m_options.arguments[1]);
    }
    return use(m_options.arguments[1]);
}

int UploaderCommands::import(const QString& path) {
    QByteArray bytes;
    QString why;
    const auto uploader = readFile(path, &bytes, &why);
    if (!uploader) {
        m_err << path << ": " << ServerText::printable(why) << '\n';
        return 1;
    }
    UploaderStore store;
    const bool replacing = store.find(uploader->name).has_value();
    if (!store.add(bytes, *uploader, &why)) {
        m_err << why << '\n';
        return 1;
    }
    m_out << (replacing ? "Replaced " : "Imported ") << ServerText::printable(uploader->name)
          << " (" << kindList(uploader->kinds) << ")\n";
    return 0;
}

int UploaderCommands::list() {
    const UploaderStore store;
    const auto currentFor = [&](const std::optional<QString>& name) {
        QList<Kind> kinds;
        for (const Kind kind : allKinds) {
            // quonk's service takes no links to shorten.
            if (store.current(kind) == name && (name || kind != Kind::Url)) {
                kinds.append(kind);
            }
        }
        return kindList(kinds);
    };
    m_out << CustomUploader::serviceName() << "\timage,file,text\t" << currentFor(std::nullopt)
          << '\n';
    for (const CustomUploader& uploader : store.list()) {
        m_out << ServerText::printable(uploader.name) << '\t' << kindList(uploader.kinds) << '\t'
              << currentFor(uploader.name) << '\n';
    }
    return 0;
}

int UploaderCommands::remove(const QString& name) {
    if (!UploaderStore().remove(name)) {
        m_err << "no custom uploader named " << name << '\n';
        return 1;
    }
    return 0;
}

int UploaderCommands::use(const QString& name) {
    UploaderStore store;
    QList<Kind> kinds;
    if (m_options.kind) {
        kinds = {*CustomUploader::kindNamed(*m_options.kind)};
    }
    if (name == CustomUploader::serviceName()) {
        for (const Kind kind : kinds.isEmpty() ? allKinds : kinds) {
            store.setCurrent(kind, std::nullopt);
        }
        return 0;
    }
    const auto uploader = store.find(name);
    if (!uploader) {
        m_err << "no custom uploader named " << name << '\n';
        return 1;
    }
    if (kinds.isEmpty()) {
        kinds = uploader->kinds;
    }
    if (kinds.isEmpty()) {
        m_err << name << " names no kind it takes (DestinationType); give one with --kind\n";
        return 1;
    }
    for (const Kind kind : kinds) {
        store.setCurrent(kind, name);
    }
    return 0;
}

QCoro::Task<int> UploaderCommands::upload() {
    const QString& which = *m_options.uploader;
    std::optional<CustomUploader> uploader;
    if (which.endsWith(QStringLiteral(".sxcu")) || QFileInfo(which).isFile()) {
        QByteArray bytes;
        QString why;
        uploader = readFile(which, &bytes, &why);
        if (!uploader) {
            m_err << which << ": " << ServerText::printable(why) << '\n';
            co_return 1;
        }
    } else if (uploader = UploaderStore().find(which); !uploader) {
        m_err << "no custom uploader named " << which << '\n';
        co_return 1;
    }
    const auto answers = askAll(uploader->questions(), m_err);
    if (!answers) {
        m_err << "no answer given\n";
        co_return 1;
    }
    const CustomUploaderClient client(*uploader, AppInfo::userAgent());
    const QMimeDatabase types;
    const QList<Kind>& kinds = uploader->kinds;
    const bool takesFiles =
        kinds.isEmpty() || kinds.contains(Kind::Image) || kinds.contains(Kind::File);
    // A shortener's arguments are links, not files.
    const bool takesLinks = !takesFiles && !kinds.contains(Kind::Text);
    for (const QString& path : m_options.arguments) {
        UploadInput input;
        input.text = path;
        if (!takesLinks) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                m_err << path << ": " << file.errorString() << '\n';
                co_return 1;
            }
            input.fileName = QFileInfo(path).fileName();
            input.path = path;
            // A text host gets the file's text.
            input.text = takesFiles ? QString() : QString::fromUtf8(file.readAll());
        }
        if (takesLinks) {
            input.kind = Kind::Url;
        } else if (!takesFiles) {
            input.kind = Kind::Text;
        } else {
            input.kind =
                types.mimeTypeForFile(path).name().startsWith(u"image/") ? Kind::Image : Kind::File;
        }
        try {
            const CustomUploadResult result = co_await client.upload(input, *answers);
            m_out << result.url << '\n';
            m_out.flush();
        } catch (const ClientError& error) {
            m_err << path << ": " << ServerText::printable(error.description()) << '\n';
            co_return 1;
        }
    }
    co_return 0;
}
