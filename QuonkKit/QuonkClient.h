#pragma once

#include "QuonkKit/AuthResult.h"
#include "QuonkKit/FormEncoding.h"
#include "QuonkKit/HistoryItem.h"
#include "QuonkKit/HistoryReply.h"
#include "QuonkKit/HttpRequest.h"
#include "QuonkKit/LoginReply.h"
#include "QuonkKit/QuonkError.h"
#include "QuonkKit/UploadResult.h"
#include "QuonkKit/WebLoginReply.h"

#include <QCoroTask>
#include <functional>

class CancelToken;

// The only code that talks to the quonk service. A small value: make one per
// piece of work from the current settings. Each operation runs on its own copy
// of the client, so a temporary client may start a call.
//
// Operations throw QuonkError (bad base URL, unreadable reply, HTTP status
// outside 200..299) or TransportError (the network's own failure, including
// time-out, deadline, cancellation, a refused redirection and a reply larger
// than its limit).
class QuonkClient {
public:
    // Called with the share of the body sent so far, 0.0 to 1.0.
    using Progress = std::function<void(double)>;

    QuonkClient(QString baseURL, QString userAgent);

    QString baseURL;
    QString userAgent;
    // Seconds without progress before a request ends.
    double timeout = 30.0;
    // Seconds a whole request may take; an upload gets one more second for
    // every 32 KiB of its body.
    double deadline = 120.0;

    // A form POST to baseURL + "/api/" + operation; the reply body as text.
    QCoro::Task<QString> post(QString operation, FormFields fields,
                              qint64 replyLimit = ReplyLimit::api) const;

    // A multipart upload of one file. HTTP 413 is status -6, not an error.
    // A cancelled token aborts the transfer.
    QCoro::Task<UploadResult> upload(QString apiKey, QByteArray data, QString fileName,
                                     Progress progress = {},
                                     QPointer<CancelToken> cancel = {}) const;
    // The same upload of the file at `path`, read twice in blocks (checksum,
    // then the body as it is sent) and never held in memory.
    QCoro::Task<UploadResult> uploadFile(QString apiKey, QString path, QString fileName,
                                         Progress progress = {},
                                         QPointer<CancelToken> cancel = {}) const;

    QCoro::Task<LoginReply> login(QString email, QString password,
                                  std::optional<QString> code = {}) const;
    // Absent when the key is no longer good.
    QCoro::Task<std::optional<AuthResult>> verify(QString email, QString apiKey) const;
    QCoro::Task<QList<HistoryItem>> history(QString apiKey) const;
    // The history after the deletion.
    QCoro::Task<QList<HistoryItem>> deleteUpload(QString apiKey, qint64 id) const;
    // The same two calls with the reply's status, which tells a refused key.
    QCoro::Task<HistoryReply> historyReply(QString apiKey) const;
    QCoro::Task<HistoryReply> deleteUploadReply(QString apiKey, qint64 id) const;
    // Image bytes, or absent when the service has no thumbnail.
    QCoro::Task<std::optional<QByteArray>> thumbnail(QString apiKey, qint64 id) const;
    // Never fails: the outcome does not matter.
    QCoro::Task<> warmUp(QString apiKey) const;
    // The newest build number in the download area, or absent.
    QCoro::Task<std::optional<qint64>> latestMacBuild() const;
    // A token for the website's login page (POST "weblogin" with the key);
    // NotOffered when the server answers 404, as one that predates it does.
    QCoro::Task<WebLoginReply> webLogin(QString apiKey) const;
};
