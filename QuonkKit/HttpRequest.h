#pragma once

#include "QuonkKit/CancelToken.h"
#include "QuonkKit/RequestBody.h"

#include <QByteArrayList>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <optional>

// The most a reply body may hold; a longer one ends the request with an error.
namespace ReplyLimit {
constexpr qint64 api = qint64(1) << 20;
constexpr qint64 thumbnail = qint64(16) << 20;
constexpr qint64 updateArchive = qint64(512) << 20;
} // namespace ReplyLimit

// One request of the transport: a POST when it has a body, else a GET,
// unless `method` names another.
struct HttpRequest {
    QUrl url;
    // Empty for the default above; else sent as given ("PUT", "DELETE", ...).
    QByteArray method;
    // Whole header lines, "Name: value".
    QByteArrayList headers;
    std::optional<RequestBody> body;
    qint64 replyLimit = ReplyLimit::api;
    // Seconds without any progress before the request ends.
    double timeout = 30.0;
    // Seconds the whole request may take, redirections included.
    double deadline = 120.0;
    // The share of the body sent so far, called on the caller's thread.
    std::function<void(double)> progress;
    QPointer<CancelToken> cancel;
    // Takes the body of a 2xx reply as it arrives, on the transport's thread,
    // instead of the reply holding it; returning false ends the request.
    std::function<bool(const char* data, qsizetype size)> sink;
};

struct HttpResponse {
    int status = 0;
    QByteArray body;
    // The final response's header fields, in order, names as sent.
    QList<QPair<QByteArray, QByteArray>> headers;
    // Where the final response came from, after redirections.
    QUrl url;

    // The first field of that name (case-insensitive), or empty.
    QByteArray header(const QByteArray& name) const {
        for (const auto& [field, value] : headers) {
            if (field.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
};
