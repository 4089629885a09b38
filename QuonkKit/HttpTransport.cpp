#include "QuonkKit/HttpTransport.h"

#include "QuonkKit/QuonkError.h"
#include "QuonkKit/RedirectRule.h"

#include <QCoroFuture>
#include <QLocale>
#include <QMutex>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <proxy.h>
#include <variant>

namespace HttpTransport {
namespace {

using Clock = std::chrono::steady_clock;

// What the worker and the caller share for one request.
struct Transfer {
    std::atomic<bool> cancelled{false};
    // Lives on the caller's thread; progress reports are posted to it.
    QObject* receiver = nullptr;
    std::function<void(double)> progress;
    curl_off_t lastReported = -1;
    double lastFraction = -1;

    CURL* curl = nullptr;
    long status = 0;
    QByteArray reply;
    QList<QPair<QByteArray, QByteArray>> headers;
    qint64 received = 0;
    bool overLimit = false;
    bool sinkRefused = false;
    bool bodyFailed = false;
};

struct Work {
    HttpRequest request;
    Transfer transfer;
};

using Outcome = std::variant<HttpResponse, TransportError>;

// Blocking transfers would starve Qt's global pool, which runs image work.
QThreadPool* pool() {
    static QThreadPool* threads = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(64);
        return p;
    }();
    return threads;
}

size_t receive(char* data, size_t size, size_t count, void* user) {
    auto& work = *static_cast<Work*>(user);
    Transfer& t = work.transfer;
    const size_t length = size * count;
    t.received += qint64(length);
    if (t.received > work.request.replyLimit) {
        t.overLimit = true;
        return 0;
    }
    if (t.status == 0) {
        curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.status);
    }
    if (RedirectRule::isRedirect(int(t.status))) {
        return length;
    }
    if (work.request.sink && t.status >= 200 && t.status <= 299) {
        if (!work.request.sink(data, qsizetype(length))) {
            t.sinkRefused = true;
            return 0;
        }
        return length;
    }
    t.reply.append(data, qsizetype(length));
    return length;
}

// Header lines of every response; a status line starts a new response's set.
size_t receiveHeader(char* data, size_t size, size_t count, void* user) {
    Transfer& t = static_cast<Work*>(user)->transfer;
    const size_t length = size * count;
    const QByteArray line = QByteArray(data, qsizetype(length)).trimmed();
    if (line.startsWith("HTTP/")) {
        t.headers.clear();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        t.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return length;
}

size_t supply(char* into, size_t size, size_t count, void* user) {
    auto& work = *static_cast<Work*>(user);
    const qint64 got = work.request.body->read(into, qint64(size * count));
    if (got < 0) {
        work.transfer.bodyFailed = true;
        return CURL_READFUNC_ABORT;
    }
    return size_t(got);
}

int report(void* user, curl_off_t, curl_off_t, curl_off_t total, curl_off_t sent) {
    Transfer& t = static_cast<Work*>(user)->transfer;
    if (t.cancelled) {
        return 1;
    }
    // At most one report per thousandth of the body, and always the last one;
    // never backwards when a redirection sends the body again.
    if (t.progress && total > 0 && sent != t.lastReported &&
        (sent == total || sent - t.lastReported >= total / 1000)) {
        t.lastReported = sent;
        const double fraction = std::min(1.0, double(sent) / double(total));
        if (fraction > t.lastFraction) {
            t.lastFraction = fraction;
            QMetaObject::invokeMethod(
                t.receiver, [progress = t.progress, fraction] { progress(fraction); },
                Qt::QueuedConnection);
        }
    }
    return 0;
}

// The common failures in the words of Qt's network stack, which the
// client's users saw before; libcurl's own text for the rest.
TransportError failure(CURLcode code, const char* error, const QUrl& url) {
    const QString detail = QString::fromUtf8(error[0] ? error : curl_easy_strerror(code));
    switch (code) {
    case CURLE_COULDNT_CONNECT:
        return TransportError(QNetworkReply::ConnectionRefusedError,
                              QStringLiteral("Connection refused"));
    case CURLE_COULDNT_RESOLVE_HOST:
        return TransportError(QNetworkReply::HostNotFoundError,
                              QStringLiteral("Host %1 not found").arg(url.host()));
    case CURLE_COULDNT_RESOLVE_PROXY:
        return TransportError(QNetworkReply::ProxyNotFoundError, detail);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
        return TransportError(QNetworkReply::SslHandshakeFailedError, detail);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return TransportError(QNetworkReply::RemoteHostClosedError,
                              QStringLiteral("Connection closed"));
    default:
        return TransportError(QNetworkReply::UnknownNetworkError, detail);
    }
}

TransportError cancelled() {
    return TransportError(QNetworkReply::OperationCanceledError,
                          QStringLiteral("Operation canceled"));
}

// The desktop's proxy for the request's address (libproxy reads the desktop's
// settings, PAC files and the environment); empty for a direct connection. A
// factory per lookup, under one lock: libproxy's are not thread-safe, and none
// is kept alive between requests.
QByteArray systemProxy(const QUrl& url) {
    static QMutex mutex;
    const QMutexLocker lock(&mutex);
    pxProxyFactory* factory = px_proxy_factory_new();
    if (!factory)
        return {};
    char** proxies = px_proxy_factory_get_proxies(factory, url.toEncoded().constData());
    QByteArray first = proxies && proxies[0] ? QByteArray(proxies[0]) : QByteArray();
    px_proxy_factory_free_proxies(proxies);
    px_proxy_factory_free(factory);
    if (first.startsWith("http://"))
        return first;
    // libcurl resolves names through a SOCKS5 proxy only with socks5h.
    if (first.startsWith("socks://") || first.startsWith("socks5://"))
        return "socks5h://" + first.mid(first.indexOf("://") + 3);
    return {};
}

void setCommonOptions(CURL* c, Work& work, curl_slist* headers, const QByteArray& proxy,
                      char* errorBuffer) {
    const HttpRequest& request = work.request;
    const long seconds = std::max(1L, long(std::ceil(request.timeout)));
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, seconds);
    // A time-out when nothing moves for that long; the deadline bounds a trickle.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, seconds);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.replyLimit));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &work);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, receiveHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &work);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, report);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &work);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    if (!proxy.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_PROXY, proxy.constData());
    }
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) {
        curl_easy_setopt(c, CURLOPT_CAINFO, file);
    }
    if (const char* folder = std::getenv("SSL_CERT_DIR"); folder && *folder) {
        curl_easy_setopt(c, CURLOPT_CAPATH, folder);
    }
    if (request.body) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body->size()));
        curl_easy_setopt(c, CURLOPT_READFUNCTION, supply);
        curl_easy_setopt(c, CURLOPT_READDATA, &work);
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    if (!request.method.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.constData());
    }
}

Outcome perform(Work& work) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    CURL* c = curl.get();
    HttpRequest& request = work.request;
    Transfer& t = work.transfer;
    t.curl = c;

    curl_slist* list = nullptr;
    for (const QByteArray& header : request.headers) {
        list = curl_slist_append(list, header.constData());
    }
    // No "Expect: 100-continue" round trip before the body.
    list = curl_slist_append(list, "Expect:");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, curl_slist_free_all);
    char error[CURL_ERROR_SIZE] = {};
    setCommonOptions(c, work, list, systemProxy(request.url), error);

    const auto deadline = Clock::now() + std::chrono::milliseconds(qint64(request.deadline * 1000));
    const auto pastDeadline = [&] {
        return TransportError(
            QNetworkReply::TimeoutError,
            QStringLiteral("The request took longer than %1 seconds.").arg(request.deadline));
    };
    QUrl url = request.url;
    for (int redirects = 0;; ++redirects) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return pastDeadline();
        }
        if (request.body && !request.body->rewind()) {
            return TransportError(QNetworkReply::UnknownNetworkError, request.body->errorString());
        }
        const QByteArray address = url.toEncoded();
        curl_easy_setopt(c, CURLOPT_URL, address.constData());
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(left.count()));
        t.status = 0;
        t.received = 0;
        t.reply.clear();
        t.headers.clear();
        error[0] = 0;

        const CURLcode code = curl_easy_perform(c);
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        if (t.cancelled) {
            return cancelled();
        }
        if (t.overLimit || code == CURLE_FILESIZE_EXCEEDED) {
            return TransportError(QNetworkReply::UnknownContentError,
                                  QStringLiteral("The server's reply is larger than %1.")
                                      .arg(QLocale::c().formattedDataSize(
                                          request.replyLimit, 0, QLocale::DataSizeIecFormat)));
        }
        if (t.sinkRefused) {
            return TransportError(QNetworkReply::UnknownNetworkError,
                                  QStringLiteral("The reply could not be stored."));
        }
        if (t.bodyFailed) {
            return TransportError(QNetworkReply::UnknownNetworkError, request.body->errorString());
        }
        if (code == CURLE_OPERATION_TIMEDOUT) {
            // libcurl's clock may run out a little before ours.
            if (Clock::now() + std::chrono::milliseconds(50) >= deadline) {
                return pastDeadline();
            }
            return TransportError(QNetworkReply::TimeoutError,
                                  QStringLiteral("The request timed out."));
        }
        // A lone informational status (199) is the server's whole answer;
        // libcurl waits for a final one and finds the body instead.
        if (status >= 100 && status <= 199 && code != CURLE_OK) {
            return HttpResponse{int(status), {}, std::move(t.headers), url};
        }
        // A server that answers early (413 before the body is read) may close
        // the connection while the body is still going out: its answer counts.
        if (status <= 0 || (code != CURLE_OK && code != CURLE_SEND_ERROR)) {
            return failure(code, error, url);
        }
        char* location = nullptr;
        curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
        if (!RedirectRule::isRedirect(int(status)) || !location) {
            return HttpResponse{int(status), std::move(t.reply), std::move(t.headers), url};
        }
        const QUrl target = QUrl::fromEncoded(location, QUrl::StrictMode);
        if (auto refused =
                RedirectRule::check(url, target, int(status), bool(request.body), redirects + 1)) {
            return *refused;
        }
        url = target;
    }
}

} // namespace

QCoro::Task<HttpResponse> send(HttpRequest request) {
    if (request.cancel && request.cancel->isCancelled()) {
        throw cancelled();
    }
    QObject receiver;
    auto work = std::make_shared<Work>();
    work->transfer.receiver = &receiver;
    work->transfer.progress = std::move(request.progress);
    if (request.cancel) {
        QObject::connect(request.cancel.data(), &CancelToken::cancelled, &receiver,
                         [work] { work->transfer.cancelled = true; });
    }
    work->request = std::move(request);
    QFuture<Outcome> running = QtConcurrent::run(pool(), [work] { return perform(*work); });
    Outcome outcome = co_await running;
    if (auto* failure = std::get_if<TransportError>(&outcome)) {
        throw *failure;
    }
    co_return std::get<HttpResponse>(std::move(outcome));
}

} // namespace HttpTransport
