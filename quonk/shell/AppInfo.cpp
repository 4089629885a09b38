#include "quonk/shell/AppInfo.h"

#include "QuonkKit/QuonkClient.h"
#include "quonk/BuildConfig.h"
#include "quonk/platform/DesktopLinkOpener.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>

namespace {

LinkOpener*& linkOpener() {
    static DesktopLinkOpener desktop;
    static LinkOpener* opener = &desktop;
    return opener;
}

} // namespace

namespace AppInfo {

QString version() {
    const QString text = QString::fromUtf8(BuildConfig::version);
    return text.isEmpty() ? QStringLiteral("dev") : text;
}

QString userAgent() {
    return QStringLiteral("quonk-mac/") + version();
}

QNetworkAccessManager* network() {
    static QNetworkAccessManager* manager = [] {
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        auto* nam = new QNetworkAccessManager(QCoreApplication::instance());
        nam->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        return nam;
    }();
    return manager;
}

QuonkClient makeClient(const QString& apiURL) {
    return QuonkClient(apiURL, userAgent(), network());
}

void open(const QString& link) {
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return;
    linkOpener()->open(url);
}

void setLinkOpener(LinkOpener* opener) {
    linkOpener() = opener;
}

} // namespace AppInfo
