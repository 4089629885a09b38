#include "QuonkKit/CurlTransfer.h"

#include "QuonkKit/QuonkError.h"

#include <QCoroFuture>
#include <QNetworkReply>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <cmath>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace CurlTransfer {
namespace {

struct Transfer {
    std::atomic<bool> cancelled{false};
    // Lives on the caller's thread; progress reports are posted to it.
    QObject* receiver = nullptr;
    std::function<void(double)> progress;
    curl_off_t lastReported = -1;
    QByteArray reply;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
    static_cast<Transfer*>(user)->reply.append(data, qsizetype(size * count));
    return size * count;
}

int report(void* user, curl_off_t, curl_off_t, curl_off_t total, curl_off_t sent) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->cancelled) {
        return 1;
    }
    // At most one report per thousandth of the body, and always the last one.
    if (transfer->progress && total > 0 && sent != transfer->lastReported &&
        (sent == total || sent - transfer->lastReported >= total / 1000)) {
        transfer->lastReported = sent;
        const double fraction = std::min(1.0, double(sent) / double(total));
        QMetaObject::invokeMethod(
            transfer->receiver, [progress = transfer->progress, fraction] { progress(fraction); },
            Qt::QueuedConnection);
    }
    return 0;
}

QNetworkReply::NetworkError networkError(CURLcode code) {
    switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
        return QNetworkReply::OperationCanceledError;
    case CURLE_OPERATION_TIMEDOUT:
        return QNetworkReply::TimeoutError;
    case CURLE_COULDNT_CONNECT:
        return QNetworkReply::ConnectionRefusedError;
    case CURLE_COULDNT_RESOLVE_HOST:
        return QNetworkReply::HostNotFoundError;
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QNetworkReply::ProxyNotFoundError;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
        return QNetworkReply::SslHandshakeFailedError;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return QNetworkReply::RemoteHostClosedError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

struct Outcome {
    CURLcode code = CURLE_OK;
    long status = 0;
    QString message;
};

Outcome perform(const QUrl& url, const QByteArrayList& headers, const QByteArray& body,
                double timeout, Transfer* transfer) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    curl_slist* list = nullptr;
    for (const QByteArray& header : headers) {
        list = curl_slist_append(list, header.constData());
    }
    // No "Expect: 100-continue" round trip before the body.
    list = curl_slist_append(list, "Expect:");
    const QByteArray address = url.toEncoded();
    const long seconds = std::max(1L, long(std::ceil(timeout)));
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, address.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, seconds);
    // Like the rest of the client: a time-out when nothing moves for that long.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, seconds);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, transfer);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, report);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, transfer);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);

    Outcome outcome;
    outcome.code = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &outcome.status);
    outcome.message = QString::fromUtf8(error[0] ? error : curl_easy_strerror(outcome.code));
    curl_slist_free_all(list);
    return outcome;
}

} // namespace

QCoro::Task<Response> post(QUrl url, QByteArrayList headers, QByteArray body, double timeout,
                           std::function<void(double)> progress, QPointer<CancelToken> cancel) {
    if (cancel && cancel->isCancelled()) {
        throw TransportError(QNetworkReply::OperationCanceledError,
                             QStringLiteral("Operation canceled"));
    }
    QObject receiver;
    auto transfer = std::make_shared<Transfer>();
    transfer->receiver = &receiver;
    transfer->progress = std::move(progress);
    if (cancel) {
        QObject::connect(cancel.data(), &CancelToken::cancelled, &receiver,
                         [transfer] { transfer->cancelled = true; });
    }
    QFuture<Outcome> running = QtConcurrent::run([url, headers, body, timeout, transfer] {
        return perform(url, headers, body, timeout, transfer.get());
    });
    const Outcome outcome = co_await running;
    // A server that answers early (413 before the body is read) may close the
    // connection while the body is still going out: its answer counts.
    if (outcome.status > 0 && outcome.code != CURLE_ABORTED_BY_CALLBACK) {
        Response response;
        response.status = int(outcome.status);
        response.body = std::move(transfer->reply);
        co_return response;
    }
    if (outcome.code == CURLE_ABORTED_BY_CALLBACK) {
        throw TransportError(QNetworkReply::OperationCanceledError,
                             QStringLiteral("Operation canceled"));
    }
    if (outcome.code == CURLE_OPERATION_TIMEDOUT) {
        throw TransportError(QNetworkReply::TimeoutError, QStringLiteral("The request timed out."));
    }
    throw TransportError(networkError(outcome.code), outcome.message);
}

} // namespace CurlTransfer
