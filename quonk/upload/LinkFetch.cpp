#include "quonk/upload/LinkFetch.h"

#include "QuonkKit/HttpTransport.h"
#include "QuonkKit/QuonkError.h"
#include "quonk/core/AppInfo.h"

#include <QUrl>

QCoro::Task<LinkFetch> LinkFetch::get(QString link, qint64 replyLimit) {
    HttpRequest request;
    request.url = QUrl(link, QUrl::StrictMode);
    request.headers.append("User-Agent: " + AppInfo::userAgent().toUtf8());
    request.replyLimit = replyLimit;
    LinkFetch fetched;
    try {
        const HttpResponse response = co_await HttpTransport::send(std::move(request));
        if (response.status >= 200 && response.status <= 299)
            fetched.body = response.body;
        else
            fetched.failure =
                QStringLiteral("The host answered with HTTP status %1.").arg(response.status);
    } catch (const ClientError& error) {
        fetched.failure = error.description();
    }
    co_return fetched;
}
