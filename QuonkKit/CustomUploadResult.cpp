#include "QuonkKit/CustomUploadResult.h"

#include "QuonkKit/CustomUploadRequest.h"
#include "QuonkKit/CustomUploaderError.h"
#include "QuonkKit/ReplyExcerpt.h"
#include "QuonkKit/ResponseText.h"

namespace {

bool isWebLink(const QString& link) {
    const QUrl url(link, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == u"http" || url.scheme() == u"https");
}

// A field read against the reply, or absent with the reason.
std::optional<QString> readField(const QString& text, const SyntaxContext& context,
                                 QString* failure) {
    const auto parsed = UploaderSyntax::parse(text);
    if (const auto* error = std::get_if<QString>(&parsed)) {
        *failure = *error;
        return std::nullopt;
    }
    const auto value = UploaderSyntax::evaluate(std::get<SyntaxPieces>(parsed), context, failure);
    if (!value) {
        return std::nullopt;
    }
    return ResponseText::trimmed(*value);
}

// An optional link: empty when the field is, or finds no web address.
QString optionalLink(const QString& text, const SyntaxContext& context) {
    QString failure;
    const QString link = readField(text, context, &failure).value_or(QString());
    return isWebLink(link) ? link : QString();
}

} // namespace

CustomUploadResult CustomUploadResult::read(const CustomUploader& uploader,
                                            const CustomUploadRequest& request,
                                            const HttpResponse& response) {
    SyntaxContext context = request.context;
    context.response = &response;
    const auto excerpt = [&] { return ReplyExcerpt::of(response.body, request.secrets); };
    if (response.status < 200 || response.status > 299) {
        QString failure;
        const auto message = uploader.errorMessage.isEmpty()
                                 ? std::nullopt
                                 : readField(uploader.errorMessage, context, &failure);
        throw CustomUploaderError::httpStatus(
            response.status, message && !message->isEmpty()
                                 ? ReplyExcerpt::of(message->toUtf8(), request.secrets)
                                 : excerpt());
    }
    CustomUploadResult result;
    if (uploader.url.isEmpty()) {
        result.url = ResponseText::trimmed(QString::fromUtf8(response.body));
    } else {
        QString failure;
        const auto link = readField(uploader.url, context, &failure);
        if (!link) {
            throw CustomUploaderError::noLink(failure, excerpt());
        }
        result.url = *link;
    }
    if (!isWebLink(result.url)) {
        throw CustomUploaderError::noLink(QStringLiteral("no http or https address"), excerpt());
    }
    result.thumbnailURL = optionalLink(uploader.thumbnailURL, context);
    result.deletionURL = optionalLink(uploader.deletionURL, context);
    return result;
}
