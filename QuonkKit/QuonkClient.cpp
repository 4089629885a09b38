#include "QuonkKit/QuonkClient.h"

#include "QuonkKit/Checksum.h"
#include "QuonkKit/CurlTransfer.h"
#include "QuonkKit/Multipart.h"
#include "QuonkKit/ResponseText.h"
#include "QuonkKit/UpdateCheck.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>

namespace {

const QString fixedField = QStringLiteral("vuxe");

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

bool isHttpStatusOk(int status) {
    return status >= 200 && status <= 299;
}

struct Response {
    int status = 0;
    QByteArray body;
};

QNetworkAccessManager* session() {
    thread_local QNetworkAccessManager* manager = [] {
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        auto* nam = new QNetworkAccessManager;
        nam->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        return nam;
    }();
    return manager;
}

QNetworkRequest makeRequest(const QuonkClient& client, const QString& path) {
    const QString& baseURL = client.baseURL;
    const QString& userAgent = client.userAgent;
    const QUrl url(baseURL + path, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty()) {
        throw QuonkError::invalidServerURL(baseURL);
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
    return request;
}

QCoro::Task<Response> send(double timeout, QNetworkRequest request,
                           std::optional<QByteArray> body) {
    std::unique_ptr<QNetworkReply, DeleteLater> reply(body ? session()->post(request, *body)
                                                           : session()->get(request));
    // An inactivity timer of our own rather than the transport's, which ends a
    // stalled transfer with the same code as a cancellation.
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(std::chrono::milliseconds(qint64(timeout * 1000)));
    bool timedOut = false;
    QObject::connect(&idle, &QTimer::timeout, reply.get(), [&timedOut, r = reply.get()] {
        timedOut = true;
        r->abort();
    });
    QObject::connect(reply.get(), &QNetworkReply::uploadProgress, &idle,
                     qOverload<>(&QTimer::start));
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &idle,
                     qOverload<>(&QTimer::start));
    idle.start();
    co_await reply.get();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        co_return Response{status.toInt(), reply->readAll()};
    }
    if (timedOut) {
        throw TransportError(QNetworkReply::TimeoutError, QStringLiteral("The request timed out."));
    }
    throw TransportError(reply->error(), reply->errorString());
}

QCoro::Task<QString> postCall(QuonkClient client, QString operation, FormFields fields) {
    QNetworkRequest request = makeRequest(client, QStringLiteral("/api/") + operation);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    const Response response =
        co_await send(client.timeout, request, FormEncoding::body(fields).toUtf8());
    if (!isHttpStatusOk(response.status)) {
        throw QuonkError::httpStatus(response.status);
    }
    co_return QString::fromUtf8(response.body);
}

QCoro::Task<UploadResult> uploadCall(QuonkClient client, QString apiKey, QByteArray data,
                                     QString fileName, QuonkClient::Progress progress,
                                     QPointer<CancelToken> cancel) {
    QNetworkRequest request = makeRequest(client, QStringLiteral("/api/up"));
    const QString boundary = Multipart::makeBoundary();
    // For a large file the checksum and the copy into the body take about as
    // long each: work the checksum out on another core meanwhile and write it
    // into its place afterwards.
    QFuture<QString> checksum = QtConcurrent::run([data] { return Checksum::md5Hex(data); });
    const QString placeholder(32, u'0');
    const FormFields fields{{QStringLiteral("k"), apiKey},
                            {QStringLiteral("c"), placeholder},
                            {QStringLiteral("z"), fixedField}};
    QByteArray body = Multipart::body(boundary, fields, QStringLiteral("f"), fileName, data);
    data = {};
    const QByteArray keyPart = "name=\"k\"\r\n\r\n" + apiKey.toUtf8();
    const QByteArray checksumPart = "name=\"c\"\r\n\r\n";
    const qsizetype at =
        body.indexOf(checksumPart, body.indexOf(keyPart) + keyPart.size()) + checksumPart.size();
    body.replace(at, placeholder.size(), (co_await checksum).toLatin1());
    const QByteArrayList headers{"User-Agent: " + client.userAgent.toUtf8(),
                                 "Content-Type: multipart/form-data; boundary=" +
                                     boundary.toUtf8()};
    const QUrl url = request.url();
    auto transfer = CurlTransfer::post(url, headers, std::move(body), client.timeout,
                                       std::move(progress), cancel);
    const CurlTransfer::Response response = co_await std::move(transfer);
    if (response.status == 413) {
        co_return UploadResult{-6, {}, {}, {}};
    }
    if (!isHttpStatusOk(response.status)) {
        throw QuonkError::httpStatus(response.status);
    }
    co_return UploadResult::parse(QString::fromUtf8(response.body));
}

QCoro::Task<std::optional<qint64>> latestMacBuildCall(QuonkClient client) {
    QNetworkRequest request = makeRequest(client, QStringLiteral("/dl/quonk-mac.txt"));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    const Response response = co_await send(client.timeout, request, std::nullopt);
    if (!isHttpStatusOk(response.status)) {
        throw QuonkError::httpStatus(response.status);
    }
    co_return UpdateCheck::parseBuild(QString::fromUtf8(response.body));
}

QCoro::Task<LoginReply> parsedLogin(QCoro::Task<QString> reply) {
    co_return LoginReply::parse(co_await std::move(reply));
}

QCoro::Task<std::optional<AuthResult>> parsedAuth(QCoro::Task<QString> reply) {
    co_return AuthResult::parse(co_await std::move(reply));
}

QCoro::Task<QList<HistoryItem>> parsedHistory(QCoro::Task<QString> reply) {
    co_return HistoryItem::parseList(co_await std::move(reply));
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

QCoro::Task<QString> QuonkClient::post(QString operation, FormFields fields) const {
    return postCall(*this, std::move(operation), std::move(fields));
}

QCoro::Task<UploadResult> QuonkClient::upload(QString apiKey, QByteArray data, QString fileName,
                                              Progress progress,
                                              QPointer<CancelToken> cancel) const {
    return uploadCall(*this, std::move(apiKey), std::move(data), std::move(fileName),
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
    return parsedHistory(post(QStringLiteral("hist"), {{QStringLiteral("k"), apiKey}}));
}

QCoro::Task<QList<HistoryItem>> QuonkClient::deleteUpload(QString apiKey, qint64 id) const {
    return parsedHistory(post(QStringLiteral("del"), {{QStringLiteral("k"), apiKey},
                                                      {QStringLiteral("i"), QString::number(id)},
                                                      {QStringLiteral("z"), fixedField}}));
}

QCoro::Task<std::optional<QByteArray>> QuonkClient::thumbnail(QString apiKey, qint64 id) const {
    return decodedThumbnail(
        post(QStringLiteral("thumb"),
             {{QStringLiteral("k"), apiKey}, {QStringLiteral("i"), QString::number(id)}}));
}

QCoro::Task<> QuonkClient::warmUp(QString apiKey) const {
    return ignoringFailure(post(QStringLiteral("warm"), {{QStringLiteral("k"), apiKey}}));
}

QCoro::Task<std::optional<qint64>> QuonkClient::latestMacBuild() const {
    return latestMacBuildCall(*this);
}
