#include "QuonkKit/QuonkClient.h"

#include "QuonkKit/Checksum.h"
#include "QuonkKit/HttpTransport.h"
#include "QuonkKit/Multipart.h"
#include "QuonkKit/ResponseText.h"
#include "QuonkKit/UpdateCheck.h"

#include <QCoroFuture>
#include <QFile>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const QString fixedField = QStringLiteral("vuxe");

// An upload's deadline grows by a second for every this many bytes of body.
constexpr qint64 uploadBytesPerSecond = 32 * 1024;

bool isHttpStatusOk(int status) {
    return status >= 200 && status <= 299;
}

HttpRequest makeRequest(const QuonkClient& client, const QString& path) {
    const QUrl url(client.baseURL + path, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty()) {
        throw QuonkError::invalidServerURL(client.baseURL);
    }
    HttpRequest request;
    request.url = url;
    request.headers = {"User-Agent: " + client.userAgent.toUtf8()};
    request.timeout = client.timeout;
    request.deadline = client.deadline;
    return request;
}

HttpRequest formRequest(const QuonkClient& client, const QString& operation,
                        const FormFields& fields) {
    HttpRequest request = makeRequest(client, QStringLiteral("/api/") + operation);
    request.headers.append("Content-Type: application/x-www-form-urlencoded");
    request.body.emplace(FormEncoding::body(fields).toUtf8());
    return request;
}

QCoro::Task<QString> postCall(QuonkClient client, QString operation, FormFields fields,
                              qint64 replyLimit) {
    HttpRequest request = formRequest(client, operation, fields);
    request.replyLimit = replyLimit;
    const HttpResponse response = co_await HttpTransport::send(std::move(request));
    if (!isHttpStatusOk(response.status)) {
        throw QuonkError::httpStatus(response.status);
    }
    co_return QString::fromUtf8(response.body);
}

struct UploadPart {
    QString boundary = Multipart::makeBoundary();
    QByteArray head;
    QByteArray tail;
};

UploadPart uploadPart(const QString& apiKey, const QString& checksum, const QString& fileName) {
    UploadPart part;
    const FormFields fields{{QStringLiteral("k"), apiKey},
                            {QStringLiteral("c"), checksum},
                            {QStringLiteral("z"), fixedField}};
    part.head = Multipart::head(part.boundary, fields, QStringLiteral("f"), fileName);
    part.tail = Multipart::tail(part.boundary);
    return part;
}

QCoro::Task<UploadResult> sendUpload(QuonkClient client, QString boundary, RequestBody body,
                                     QuonkClient::Progress progress, QPointer<CancelToken> cancel) {
    HttpRequest request = makeRequest(client, QStringLiteral("/api/up"));
    request.headers.append("Content-Type: multipart/form-data; boundary=" + boundary.toUtf8());
    request.deadline += double(body.size() / uploadBytesPerSecond);
    request.body.emplace(std::move(body));
    request.progress = std::move(progress);
    request.cancel = std::move(cancel);
    const HttpResponse response = co_await HttpTransport::send(std::move(request));
    if (response.status == 413) {
        co_return UploadResult{-6, {}, {}, {}};
    }
    if (!isHttpStatusOk(response.status)) {
        throw QuonkError::httpStatus(response.status);
    }
    co_return UploadResult::parse(QString::fromUtf8(response.body));
}

QCoro::Task<UploadResult> uploadCall(QuonkClient client, QString apiKey, QByteArray data,
                                     QString fileName, QuonkClient::Progress progress,
                                     QPointer<CancelToken> cancel) {
    makeRequest(client, QStringLiteral("/api/up"));
    // An argument, not a lambda capture: g++ 12 gets captures of coroutine
    // parameters wrong.
    const QString checksum = co_await QtConcurrent::run(
        static_cast<QString (*)(const QByteArray&)>(&Checksum::md5Hex), data);
    UploadPart part = uploadPart(apiKey, checksum, fileName);
    RequestBody body(std::move(part.head), std::move(data), std::move(part.tail));
    co_return co_await sendUpload(std::move(client), std::move(part.boundary), std::move(body),
                                  std::move(progress), std::move(cancel));
}

struct FileChecksum {
    QString md5Hex;
    qint64 size = 0;
    QString error;
};

FileChecksum fileChecksum(const QString& path) {
    QFile file(path);
    FileChecksum result;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        result.error = path + QStringLiteral(": ") + file.errorString();
        return result;
    }
    const auto sum = Checksum::md5Hex(file);
    if (!sum) {
        result.error = path + QStringLiteral(": ") + file.errorString();
        return result;
    }
    result.md5Hex = *sum;
    result.size = file.pos();
    return result;
}

QCoro::Task<UploadResult> uploadFileCall(QuonkClient client, QString apiKey, QString path,
                                         QString fileName, QuonkClient::Progress progress,
                                         QPointer<CancelToken> cancel) {
    makeRequest(client, QStringLiteral("/api/up"));
    const FileChecksum checksum = co_await QtConcurrent::run(fileChecksum, path);
    if (!checksum.error.isEmpty()) {
        throw TransportError(QNetworkReply::UnknownNetworkError, checksum.error);
    }
    if (cancel && cancel->isCancelled()) {
        throw TransportError(QNetworkReply::OperationCanceledError,
                             QStringLiteral("Operation canceled"));
    }
    UploadPart part = uploadPart(apiKey, checksum.md5Hex, fileName);
    RequestBody body(std::move(part.head), path, checksum.size, std::move(part.tail));
    co_return co_await sendUpload(std::move(client), std::move(part.boundary), std::move(body),
                                  std::move(progress), std::move(cancel));
}

QCoro::Task<std::optional<qint64>> latestMacBuildCall(QuonkClient client) {
    HttpRequest request = makeRequest(client, QStringLiteral("/dl/quonk-mac.txt"));
    const HttpResponse response = co_await HttpTransport::send(std::move(request));
    if (!isHttpStatusOk(response.status)) {
        throw QuonkError::httpStatus(response.status);
    }
    co_return UpdateCheck::parseBuild(QString::fromUtf8(response.body));
}

QCoro::Task<WebLoginReply> webLoginCall(QuonkClient client, QString apiKey) {
    HttpRequest request =
        formRequest(client, QStringLiteral("weblogin"), {{QStringLiteral("k"), apiKey}});
    const HttpResponse response = co_await HttpTransport::send(std::move(request));
    if (response.status == 404) {
        co_return WebLoginReply{WebLoginReply::Kind::NotOffered, {}};
    }
    if (!isHttpStatusOk(response.status)) {
        throw QuonkError::httpStatus(response.status);
    }
    co_return WebLoginReply::parse(QString::fromUtf8(response.body));
}

QCoro::Task<LoginReply> parsedLogin(QCoro::Task<QString> reply) {
    co_return LoginReply::parse(co_await std::move(reply));
}

QCoro::Task<std::optional<AuthResult>> parsedAuth(QCoro::Task<QString> reply) {
    co_return AuthResult::parse(co_await std::move(reply));
}

QCoro::Task<HistoryReply> parsedHistory(QCoro::Task<QString> reply) {
    co_return HistoryReply::parse(co_await std::move(reply));
}

QCoro::Task<QList<HistoryItem>> itemsOf(QCoro::Task<HistoryReply> reply) {
    co_return (co_await std::move(reply)).items;
}

QCoro::Task<std::optional<QByteArray>> decodedThumbnail(QCoro::Task<QString> pending) {
    const QString reply = ResponseText::trimmed(co_await std::move(pending));
    if (reply.isEmpty() || reply.startsWith(u'-')) {
        co_return std::nullopt;
    }
    QByteArray alphabetOnly;
    alphabetOnly.reserve(reply.size());
    for (const QChar c : reply) {
        const char16_t u = c.unicode();
        if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') ||
            u == u'+' || u == u'/' || u == u'=') {
            alphabetOnly += char(u);
        }
    }
    auto decoded =
        QByteArray::fromBase64Encoding(alphabetOnly, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
        co_return std::nullopt;
    }
    co_return std::move(decoded.decoded);
}

QCoro::Task<> ignoringFailure(QCoro::Task<QString> reply) {
    try {
        co_await std::move(reply);
    } catch (const ClientError&) {
    }
}

} // namespace

// The operations below are not coroutines themselves: each hands a copy of the
// client to one that is, so nothing refers to the caller's client once it waits.

QuonkClient::QuonkClient(QString baseURL, QString userAgent)
    : baseURL(std::move(baseURL)), userAgent(std::move(userAgent)) {}

QCoro::Task<QString> QuonkClient::post(QString operation, FormFields fields,
                                       qint64 replyLimit) const {
    return postCall(*this, std::move(operation), std::move(fields), replyLimit);
}

QCoro::Task<UploadResult> QuonkClient::upload(QString apiKey, QByteArray data, QString fileName,
                                              Progress progress,
                                              QPointer<CancelToken> cancel) const {
    return uploadCall(*this, std::move(apiKey), std::move(data), std::move(fileName),
                      std::move(progress), std::move(cancel));
}

QCoro::Task<UploadResult> QuonkClient::uploadFile(QString apiKey, QString path, QString fileName,
                                                  Progress progress,
                                                  QPointer<CancelToken> cancel) const {
    return uploadFileCall(*this, std::move(apiKey), std::move(path), std::move(fileName),
                          std::move(progress), std::move(cancel));
}

QCoro::Task<LoginReply> QuonkClient::login(QString email, QString password,
                                           std::optional<QString> code) const {
    FormFields fields{{QStringLiteral("e"), email},
                      {QStringLiteral("p"), password},
                      {QStringLiteral("z"), fixedField},
                      {QStringLiteral("twofactor"), QStringLiteral("1")}};
    if (code && !code->isEmpty()) {
        fields.append({QStringLiteral("o"), *code});
    }
    return parsedLogin(post(QStringLiteral("auth"), fields));
}

QCoro::Task<std::optional<AuthResult>> QuonkClient::verify(QString email, QString apiKey) const {
    return parsedAuth(post(QStringLiteral("auth"), {{QStringLiteral("e"), email},
                                                    {QStringLiteral("k"), apiKey},
                                                    {QStringLiteral("z"), fixedField}}));
}

QCoro::Task<QList<HistoryItem>> QuonkClient::history(QString apiKey) const {
    return itemsOf(historyReply(std::move(apiKey)));
}

QCoro::Task<QList<HistoryItem>> QuonkClient::deleteUpload(QString apiKey, qint64 id) const {
    return itemsOf(deleteUploadReply(std::move(apiKey), id));
}

QCoro::Task<HistoryReply> QuonkClient::historyReply(QString apiKey) const {
    return parsedHistory(post(QStringLiteral("hist"), {{QStringLiteral("k"), apiKey}}));
}

QCoro::Task<HistoryReply> QuonkClient::deleteUploadReply(QString apiKey, qint64 id) const {
    return parsedHistory(post(QStringLiteral("del"), {{QStringLiteral("k"), apiKey},
                                                      {QStringLiteral("i"), QString::number(id)},
                                                      {QStringLiteral("z"), fixedField}}));
}

QCoro::Task<std::optional<QByteArray>> QuonkClient::thumbnail(QString apiKey, qint64 id) const {
    return decodedThumbnail(
        post(QStringLiteral("thumb"),
             {{QStringLiteral("k"), apiKey}, {QStringLiteral("i"), QString::number(id)}},
             ReplyLimit::thumbnail));
}

QCoro::Task<> QuonkClient::warmUp(QString apiKey) const {
    return ignoringFailure(post(QStringLiteral("warm"), {{QStringLiteral("k"), apiKey}}));
}

QCoro::Task<std::optional<qint64>> QuonkClient::latestMacBuild() const {
    return latestMacBuildCall(*this);
}

QCoro::Task<WebLoginReply> QuonkClient::webLogin(QString apiKey) const {
    return webLoginCall(*this, std::move(apiKey));
}
