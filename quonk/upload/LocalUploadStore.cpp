#include "quonk/upload/LocalUploadStore.h"

#include "quonk/core/Log.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

namespace {

constexpr QFileDevice::Permissions privateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QJsonObject toJson(const LocalUpload& upload) {
    return {{QStringLiteral("id"), upload.id},
            {QStringLiteral("destination"), upload.destination},
            {QStringLiteral("fileName"), upload.fileName},
            {QStringLiteral("url"), upload.url},
            {QStringLiteral("deletionURL"), upload.deletionURL},
            {QStringLiteral("time"), upload.time.toUTC().toString(Qt::ISODate)}};
}

LocalUpload fromJson(const QJsonObject& object) {
    LocalUpload upload;
    upload.id = object.value(QStringLiteral("id")).toString();
    upload.destination = object.value(QStringLiteral("destination")).toString();
    upload.fileName = object.value(QStringLiteral("fileName")).toString();
    upload.url = object.value(QStringLiteral("url")).toString();
    upload.deletionURL = object.value(QStringLiteral("deletionURL")).toString();
    upload.time =
        QDateTime::fromString(object.value(QStringLiteral("time")).toString(), Qt::ISODate);
    return upload;
}

// Ids name files: only the ones this store made are taken.
bool isId(const QString& id) {
    return !QUuid::fromString(id).isNull();
}

} // namespace

QString LocalUploadStore::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/quonk/recent");
}

LocalUploadStore::LocalUploadStore(QString folder) : m_folder(std::move(folder)) {}

QString LocalUploadStore::thumbnailPath(const QString& id) const {
    return m_folder + u'/' + id + QStringLiteral(".png");
}

QList<LocalUpload> LocalUploadStore::list() const {
    QFile file(m_folder + QStringLiteral("/uploads.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<LocalUpload> uploads;
    for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).array()) {
        LocalUpload upload = fromJson(value.toObject());
        if (!isId(upload.id) || upload.url.isEmpty())
            continue;
        if (QFile::exists(thumbnailPath(upload.id)))
            upload.thumbnail = thumbnailPath(upload.id);
        uploads.append(std::move(upload));
        if (uploads.size() == count)
            break;
    }
    return uploads;
}

bool LocalUploadStore::add(LocalUpload upload, const QByteArray& thumbnail) {
    if (!QDir().mkpath(m_folder) ||
        !QFile::setPermissions(m_folder, privateFile | QFileDevice::ExeOwner)) {
        qCCritical(logger, "Couldn't make %s", qUtf8Printable(m_folder));
        return false;
    }
    upload.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!thumbnail.isEmpty()) {
        QSaveFile out(thumbnailPath(upload.id));
        if (out.open(QIODevice::WriteOnly) && out.setPermissions(privateFile) &&
            out.write(thumbnail) == thumbnail.size() && out.commit()) {
            upload.thumbnail = out.fileName();
        } else {
            qCWarning(logger, "Couldn't keep a thumbnail: %s", qUtf8Printable(out.errorString()));
        }
    }
    QList<LocalUpload> uploads = list();
    uploads.prepend(std::move(upload));
    const QList<LocalUpload> dropped = uploads.mid(count);
    uploads = uploads.mid(0, count);
    if (!write(uploads))
        return false;
    for (const LocalUpload& old : dropped)
        QFile::remove(thumbnailPath(old.id));
    return true;
}

bool LocalUploadStore::remove(const QString& id) {
    QList<LocalUpload> uploads = list();
    if (!isId(id) || uploads.removeIf([&](const LocalUpload& u) { return u.id == id; }) == 0)
        return false;
    if (!write(uploads))
        return false;
    QFile::remove(thumbnailPath(id));
    return true;
}

bool LocalUploadStore::write(const QList<LocalUpload>& uploads) {
    QJsonArray array;
    for (const LocalUpload& upload : uploads)
        array.append(toJson(upload));
    const QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Compact);
    QSaveFile out(m_folder + QStringLiteral("/uploads.json"));
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(privateFile) ||
        out.write(bytes) != bytes.size() || !out.commit()) {
        qCCritical(logger, "Couldn't keep the recent uploads: %s",
                   qUtf8Printable(out.errorString()));
        return false;
    }
    return true;
}
