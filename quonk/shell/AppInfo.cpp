#include "quonk/shell/AppInfo.h"

#include "QuonkKit/QuonkClient.h"
#include "quonk/BuildConfig.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>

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

} // namespace AppInfo
