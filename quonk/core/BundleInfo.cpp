#include "quonk/core/BundleInfo.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

std::optional<QString> text(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

std::optional<BundleInfo> BundleInfo::read(const QString& bundlePath) {
    QFile file(bundlePath + u'/' + QLatin1String(fileName));
    // A real bundle's Info is a few hundred bytes.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    return BundleInfo{text(object, "CFBundleIdentifier"),
                      text(object, "CFBundleShortVersionString"),
                      parseBuild(object.value(QLatin1String("CFBundleVersion")))};
}

qint64 BundleInfo::parseBuild(const QJsonValue& value) {
    if (!value.isString())
        return 0;
    const QString text = value.toString();
    const qsizetype digitsFrom = text.startsWith(u'+') || text.startsWith(u'-') ? 1 : 0;
    if (text.size() == digitsFrom)
        return 0;
    for (qsizetype i = digitsFrom; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return 0;
    }
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    return ok ? number : 0;
}
