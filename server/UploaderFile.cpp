#include "UploaderFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {

QString authority(const std::string& linkBase) {
    return QUrl(QString::fromStdString(linkBase)).authority(QUrl::FullyEncoded);
}

} // namespace

namespace UploaderFile {

std::string json(const std::string& linkBase, const std::string& device, const std::string& token) {
    const QString name = authority(linkBase) + QStringLiteral(" (") +
                         QString::fromStdString(device) + QStringLiteral(")");
    const QJsonObject file{
        {"Version", "15.0.0"},
        {"Name", name},
        {"DestinationType", "ImageUploader, TextUploader, FileUploader"},
        {"RequestMethod", "POST"},
        {"RequestURL", QString::fromStdString(linkBase) + QStringLiteral("/api/up")},
        {"Body", "MultipartFormData"},
        // No checksum field: a token's upload may leave it out.
        {"Arguments", QJsonObject{{"k", QString::fromStdString(token)}}},
        {"FileFormName", "f"},
        // A stored upload is answered "0,LINK,ID,USAGE"; a refusal is a negative number alone.
        {"RegexList", QJsonArray{"^0,(https?://[^,\\s]+),"}},
        {"URL", "{regex:1|1}"},
    };
    return QJsonDocument(file).toJson(QJsonDocument::Indented).toStdString();
}

std::string fileName(const std::string& linkBase, const std::string& device) {
    std::string out;
    for (const char c : authority(linkBase).toStdString() + "-" + device) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        out += safe ? c : '_';
    }
    return out + ".sxcu";
}

} // namespace UploaderFile
