#include "QuonkKit/RedirectRule.h"

namespace RedirectRule {
namespace {

int portOf(const QUrl& url) {
    return url.port(url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80);
}

QString originOf(const QUrl& url) {
    return QStringLiteral("%1://%2:%3").arg(url.scheme(), url.host()).arg(portOf(url));
}

} // namespace

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<TransportError> check(const QUrl& from, const QUrl& to, int status, bool hasBody,
                                    int count) {
    if (from.scheme().compare(u"https", Qt::CaseInsensitive) == 0 &&
        to.scheme().compare(u"http", Qt::CaseInsensitive) == 0) {
        return TransportError(QNetworkReply::InsecureRedirectError,
                              QStringLiteral("The server redirected the request from https to "
                                             "http; nothing was sent there."));
    }
    if (!to.isValid() || from.scheme().compare(to.scheme(), Qt::CaseInsensitive) != 0 ||
        from.host().compare(to.host(), Qt::CaseInsensitive) != 0 || portOf(from) != portOf(to)) {
        return TransportError(QNetworkReply::InsecureRedirectError,
                              QStringLiteral("The server redirected the request to another "
                                             "server (%1); nothing was sent there.")
                                  .arg(originOf(to)));
    }
    if (hasBody && status != 307 && status != 308) {
        return TransportError(QNetworkReply::ProtocolFailure,
                              QStringLiteral("The server answered with HTTP status %1, a "
                                             "redirection that would drop the request's body.")
                                  .arg(status));
    }
    if (count > limit) {
        return TransportError(QNetworkReply::TooManyRedirectsError,
                              QStringLiteral("The server redirected the request more than %1 "
                                             "times.")
                                  .arg(limit));
    }
    return std::nullopt;
}

} // namespace RedirectRule
