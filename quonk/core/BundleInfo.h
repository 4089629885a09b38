#pragma once

#include <QString>
#include <optional>

class QJsonValue;

// The Info.json of an application bundle (quonk.app): identifier, version
// text and build number, under the keys the bundle format has always used.
struct BundleInfo {
    static constexpr char fileName[] = "Info.json";

    std::optional<QString> identifier;
    std::optional<QString> version;
    // 0 when missing or malformed.
    qint64 build = 0;

    // Nothing when the folder holds no readable Info.json object.
    static std::optional<BundleInfo> read(const QString& bundlePath);
    // A text of an optional sign and decimal digits only, else 0.
    static qint64 parseBuild(const QJsonValue& value);
};
