#include "QuonkKit/CustomUploaderClient.h"

#include "QuonkKit/CustomUploadRequest.h"
#include "QuonkKit/CustomUploaderError.h"
#include "QuonkKit/HttpTransport.h"
#include "QuonkKit/ReplyExcerpt.h"

#include <QUrlQuery>

namespace {

QCoro::Task<CustomUploadResult> uploadCall(CustomUploaderClient client, UploadInput input,
                                           QHash<QString, QString> answers,
                                           CustomUploaderClient::Progress progress,
                                           QPointer<CancelToken> cancel) {
    CustomUploadRequest prepared =
        CustomUploadRequest::build(client.uploader, input, answers, client.userAgent);
    HttpRequest request = std::move(prepared.request);
    request.timeout = client.timeout;
    request.deadline += client.deadline - HttpRequest().deadline;
    request.progress = std::move(progress);
    request.cancel = std::move(cancel);
    const HttpResponse response = co_await HttpTransport::send(std::move(request));
    co_return CustomUploadResult::read(client.uploader, prepared, response);
}

// What a reply to a deletion link never quotes: the parts of the link that
// may be its token (long query values and path segments) and the values of
// the uploader's own fields.
QStringList deletionSecrets(const QUrl& url, const CustomUploader& uploader) {
    QStringList parts = url.path().split(u'/', Qt::SkipEmptyParts);
    for (const auto& item : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
        parts << item.second;
    parts.removeIf([](const QString& part) { return part.size() < 8; });
    for (const FormFields* fields : {&uploader.parameters, &uploader.headers, &uploader.arguments})
        for (const auto& field : *fields)
            if (field.second.size() >= 4)
                parts << field.second;
    // The whole link first: its parts would break it up.
    parts.prepend(url.toString());
    return parts;
}

QCoro::Task<QString> deleteCall(CustomUploaderClient client, QString deletionURL) {
    HttpRequest request;
    request.url = QUrl(deletionURL, QUrl::StrictMode);
    if (!request.url.isValid() || request.url.host().isEmpty() ||
        (request.url.scheme() != u"http" && request.url.scheme() != u"https")) {
        throw CustomUploaderError::unusable(
            QStringLiteral("The deletion link is not an http or https address."));
    }
    request.headers.append("User-Agent: " + client.userAgent.toUtf8());
    request.timeout = client.timeout;
    request.deadline = client.deadline;
    const HttpResponse response = co_await HttpTransport::send(std::move(request));
    const QString excerpt =
        ReplyExcerpt::of(response.body, deletionSecrets(QUrl(deletionURL), client.uploader));
    if (response.status < 200 || response.status > 299) {
        throw CustomUploaderError::httpStatus(response.status, excerpt);
    }
    co_return excerpt;
}

} // namespace

CustomUploaderClient::CustomUploaderClient(CustomUploader uploader, QString userAgent)
    : uploader(std::move(uploader)), userAgent(std::move(userAgent)) {}

QCoro::Task<CustomUploadResult> CustomUploaderClient::upload(UploadInput input,
                                                             QHash<QString, QString> answers,
                                                             Progress progress,
                                                             QPointer<CancelToken> cancel) const {
    return uploadCall(*this, std::move(input), std::move(answers), std::move(progress),
                      std::move(cancel));
}

QCoro::Task<QString> CustomUploaderClient::deleteUpload(QString deletionURL) const {
    return deleteCall(*this, std::move(deletionURL));
}
