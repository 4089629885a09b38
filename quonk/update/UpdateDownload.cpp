#include "quonk/update/UpdateDownload.h"

#include "QuonkKit/HttpTransport.h"
#include "QuonkKit/QuonkError.h"
#include "quonk/core/AppInfo.h"
#include "quonk/update/UpdateError.h"

#include <QIODevice>
#include <memory>

namespace {

// Writes the body to `sink` as it arrives, a block at a time, while the
// fetching coroutine waits and leaves the sink alone; the reason it stopped
// goes to `failure`.
std::function<bool(const char*, qsizetype)>
writerTo(QIODevice* sink, qint64 limit, std::shared_ptr<std::optional<QString>> failure) {
    return [sink, limit, failure, received = qint64(0)](const char* data, qsizetype size) mutable {
        received += size;
        if (limit >= 0 && received > limit)
            *failure = QStringLiteral("The download is larger than expected.");
        else if (sink->write(data, size) != size)
            *failure = sink->errorString();
        return !*failure;
    };
}

} // namespace

namespace UpdateDownload {

QCoro::Task<> fetch(QUrl url, QIODevice* sink, qint64 limit) {
    HttpRequest request;
    request.url = std::move(url);
    request.headers = {"User-Agent: " + AppInfo::userAgent().toUtf8()};
    request.replyLimit = ReplyLimit::updateArchive;
    request.timeout = 120;
    request.deadline = 3600;
    auto sinkFailure = std::make_shared<std::optional<QString>>();
    request.sink = writerTo(sink, limit, sinkFailure);
    HttpResponse response;
    try {
        response = co_await HttpTransport::send(std::move(request));
    } catch (const TransportError&) {
        if (*sinkFailure)
            throw UpdateError::system(**sinkFailure);
        throw;
    }
    if (response.status != 200)
        throw UpdateError::download(response.status);
}

} // namespace UpdateDownload
