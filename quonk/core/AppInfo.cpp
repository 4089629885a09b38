#include "quonk/core/AppInfo.h"

#include "QuonkKit/QuonkClient.h"
#include "quonk/core/BuildConfig.h"
#include "quonk/core/BundleInfo.h"
#include "quonk/core/LinkOpener.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonValue>

namespace {

LinkOpener*& linkOpener() {
    static LinkOpener* opener = nullptr;
    return opener;
}

QString& bundlePathOverride() {
    static QString path;
    return path;
}

} // namespace

namespace AppInfo {

QString bundlePath() {
    if (!bundlePathOverride().isEmpty())
        return bundlePathOverride();
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
}

void setBundlePath(const QString& path) {
    bundlePathOverride() = path;
}

QString version() {
    const auto info = BundleInfo::read(bundlePath());
    const QString text =
        info ? info->version.value_or(QString()) : QString::fromUtf8(BuildConfig::version);
    return text.isEmpty() ? QStringLiteral("dev") : text;
}

qint64 buildNumber() {
    if (const auto info = BundleInfo::read(bundlePath()))
        return info->build;
    return BundleInfo::parseBuild(QJsonValue(QString::fromUtf8(BuildConfig::buildNumber)));
}

QString userAgent() {
    return QStringLiteral("quonk-mac/") + version();
}

QuonkClient makeClient(const QString& apiURL) {
    return QuonkClient(apiURL, userAgent());
}

void open(const QString& link) {
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return;
    if (linkOpener())
        linkOpener()->open(url);
}

void setLinkOpener(LinkOpener* opener) {
    linkOpener() = opener;
}

} // namespace AppInfo
