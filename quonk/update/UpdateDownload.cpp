#include "quonk/update/UpdateDownload.h"

#include "QuonkKit/QuonkError.h"
#include "quonk/core/AppInfo.h"
#include "quonk/update/UpdateError.h"

#include <QCoroNetworkReply>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QTimer>
#include <memory>

namespace {

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

} // namespace

namespace UpdateDownload {

QCoro::Task<> fetch(QUrl url, QIODevice* sink, qint64 limit) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setHeader(QNetworkRequest::UserAgentHeader, AppInfo::userAgent());
    std::optional<QString> sinkFailure;
    bool timedOut = false;
    qint64 received = 0;
    std::unique_ptr<QNetworkReply, DeleteLater> reply(AppInfo::network()->get(request));
    // Without a limit the transport reads the whole body ahead into memory.
    reply->setReadBufferSize(1024 * 1024);
    // Our own inactivity timer: the transport's would end with the code of a cancellation.
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(std::chrono::seconds(120));
    QObject::connect(&idle, &QTimer::timeout, reply.get(), [&timedOut, r = reply.get()] {
        timedOut = true;
        r->abort();
    });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &idle,
                     qOverload<>(&QTimer::start));
    const auto drain = [&, r = reply.get()] {
        const QByteArray chunk = r->readAll();
        if (chunk.isEmpty() || sinkFailure)
            return;
        received += chunk.size();
        if (limit >= 0 && received > limit)
            sinkFailure = QStringLiteral("The download is larger than expected.");
        else if (sink->write(chunk) != chunk.size())
            sinkFailure = sink->errorString();
        if (sinkFailure)
            r->abort();
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), drain);
    idle.start();
    co_await reply.get();
    drain();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() != 200)
        throw UpdateError::download(status.toInt());
    if (sinkFailure)
        throw UpdateError::system(*sinkFailure);
    if (timedOut)
        throw TransportError(QNetworkReply::TimeoutError, QStringLiteral("The request timed out."));
    if (reply->error() != QNetworkReply::NoError)
        throw TransportError(reply->error(), reply->errorString());
}

} // namespace UpdateDownload
