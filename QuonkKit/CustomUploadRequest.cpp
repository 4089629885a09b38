#include "QuonkKit/CustomUploadRequest.h"

#include "QuonkKit/CustomUploaderError.h"
#include "QuonkKit/Multipart.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrlQuery>

namespace {

using Body = CustomUploader::Body;

// An upload's deadline grows by a second for every this many bytes of body.
constexpr qint64 uploadBytesPerSecond = 32 * 1024;
// Shorter values (a "true", an "on") are no secret, and cutting them out
// would garble the quoted reply.
constexpr qsizetype shortestSecret = 4;

class Filler {
public:
    explicit Filler(const SyntaxContext& context) : m_context(context) {}

    QString operator()(const QString& field, const QString& text,
                       SyntaxContext::Escape escape = SyntaxContext::Escape::None) const {
        const auto parsed = UploaderSyntax::parse(text);
        SyntaxContext context = m_context;
        context.escape = escape;
        QString failure;
        const auto value =
            std::holds_alternative<SyntaxPieces>(parsed)
                ? UploaderSyntax::evaluate(std::get<SyntaxPieces>(parsed), context, &failure)
                : std::nullopt;
        if (!value) {
            throw CustomUploaderError::unusable(
                field + QStringLiteral(": ") +
                (failure.isEmpty() ? std::get<QString>(parsed) : failure));
        }
        return *value;
    }

private:
    const SyntaxContext& m_context;
};

FormFields filled(const Filler& fill, const QString& label, const FormFields& fields,
                  QStringList& secrets) {
    FormFields out;
    for (const auto& [name, value] : fields) {
        const QString text = fill(label + u'.' + name, value);
        out.append({name, text});
        secrets.append(text);
    }
    return out;
}

bool hasHeader(const FormFields& headers, const QString& name) {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& header) {
        return header.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

QByteArray mimeTypeOf(const UploadInput& input) {
    if (!input.isFile()) {
        return "text/plain; charset=utf-8";
    }
    const QMimeDatabase types;
    return (input.data ? types.mimeTypeForFileNameAndData(input.fileName, *input.data)
                       : types.mimeTypeForFile(input.path))
        .name()
        .toUtf8();
}

} // namespace

CustomUploadRequest CustomUploadRequest::build(const CustomUploader& uploader,
                                               const UploadInput& input,
                                               const QHash<QString, QString>& answers,
                                               const QString& userAgent) {
    CustomUploadRequest out;
    SyntaxContext& context = out.context;
    context.fileName =
        input.fileName.isEmpty() && !input.isFile() ? QStringLiteral("text.txt") : input.fileName;
    context.input = input.isFile() ? QString() : input.text;
    context.answers = answers;
    context.regexList = uploader.regexList;
    const Filler fill(context);
    QStringList& secrets = out.secrets;
    secrets.append(answers.values());

    QUrl url(fill(QStringLiteral("RequestURL"), uploader.requestURL, SyntaxContext::Escape::Url));
    const FormFields parameters =
        filled(fill, QStringLiteral("Parameters"), uploader.parameters, secrets);
    QString query = url.query(QUrl::FullyEncoded);
    for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        secrets.append(value);
    }
    for (const auto& [name, value] : parameters) {
        query += (query.isEmpty() ? QString() : QStringLiteral("&")) + FormEncoding::escape(name) +
                 u'=' + FormEncoding::escape(value);
    }
    url.setQuery(query, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != u"http" && url.scheme() != u"https")) {
        throw CustomUploaderError::unusable(
            QStringLiteral("RequestURL: the address is not an http or https address"));
    }

    HttpRequest& request = out.request;
    request.url = url;
    request.method = uploader.method;
    const FormFields headers = filled(fill, QStringLiteral("Headers"), uploader.headers, secrets);
    if (!hasHeader(headers, QStringLiteral("User-Agent"))) {
        request.headers.append("User-Agent: " + userAgent.toUtf8());
    }
    for (const auto& [name, value] : headers) {
        if (value.contains(u'\r') || value.contains(u'\n')) {
            throw CustomUploaderError::unusable(QStringLiteral("Headers.%1: the value holds a "
                                                               "line break")
                                                    .arg(name));
        }
        request.headers.append(name.toUtf8() + ": " + value.toUtf8());
    }
    const auto contentType = [&](const QByteArray& type) {
        if (!hasHeader(headers, QStringLiteral("Content-Type"))) {
            request.headers.append("Content-Type: " + type);
        }
    };

    const FormFields arguments =
        filled(fill, QStringLiteral("Arguments"), uploader.arguments, secrets);
    const QString fileField = fill(QStringLiteral("FileFormName"), uploader.fileFormName);
    const QByteArray inMemory =
        input.isFile() ? input.data.value_or(QByteArray()) : input.text.toUtf8();
    const bool streamed = input.isFile() && !input.data;
    const auto bodyAround = [&](QByteArray head, QByteArray tail) {
        return streamed ? RequestBody(std::move(head), input.path, QFileInfo(input.path).size(),
                                      std::move(tail))
                        : RequestBody(std::move(head), inMemory, std::move(tail));
    };
    switch (uploader.body) {
    case Body::None:
        if (uploader.method != "GET" && uploader.method != "DELETE") {
            request.body.emplace(QByteArray());
        }
        break;
    case Body::MultipartFormData: {
        const QString boundary = Multipart::makeBoundary();
        contentType("multipart/form-data; boundary=" + boundary.toUtf8());
        if (fileField.isEmpty()) {
            request.body.emplace(Multipart::fieldsOnly(boundary, arguments));
        } else {
            request.body.emplace(bodyAround(Multipart::head(boundary, arguments, fileField,
                                                            context.fileName, mimeTypeOf(input)),
                                            Multipart::tail(boundary)));
        }
        break;
    }
    case Body::FormURLEncoded:
        contentType("application/x-www-form-urlencoded");
        request.body.emplace(FormEncoding::body(arguments).toUtf8());
        break;
    case Body::Json:
        contentType("application/json");
        request.body.emplace(
            fill(QStringLiteral("Data"), uploader.data, SyntaxContext::Escape::Json).toUtf8());
        break;
    case Body::Xml:
        contentType("application/xml");
        request.body.emplace(
            fill(QStringLiteral("Data"), uploader.data, SyntaxContext::Escape::Xml).toUtf8());
        break;
    case Body::Binary:
        contentType(mimeTypeOf(input));
        request.body.emplace(bodyAround({}, {}));
        break;
    }
    if (request.body) {
        request.deadline += double(request.body->size() / uploadBytesPerSecond);
    }
    secrets.removeIf([&](const QString& secret) {
        return secret.size() < shortestSecret || secret == context.fileName ||
               secret == context.input;
    });
    secrets.removeDuplicates();
    return out;
}
