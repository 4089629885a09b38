#include "QuonkKit/UploaderStore.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

namespace {

constexpr auto suffix = ".sxcu";

QSettings choices(const QString& folder) {
    return QSettings(folder + QStringLiteral("/current.ini"), QSettings::IniFormat);
}

} // namespace

QString UploaderStore::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/quonk/uploaders");
}

UploaderStore::UploaderStore(QString folder) : m_folder(std::move(folder)) {}

QString UploaderStore::pathOf(const QString& name) const {
    // Percent-encoded, so that every name has its own file and none leaves the folder.
    return m_folder + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(name)) +
           QLatin1String(suffix);
}

QList<CustomUploader> UploaderStore::list() const {
    QList<CustomUploader> out;
    const QDir dir(m_folder);
    for (const QString& entry :
         dir.entryList({QStringLiteral("*") + QLatin1String(suffix)}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(entry));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        auto parsed = CustomUploader::parse(file.readAll());
        if (auto* uploader = std::get_if<CustomUploader>(&parsed)) {
            out.append(std::move(*uploader));
        }
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return QString::localeAwareCompare(a.name, b.name) < 0;
    });
    return out;
}

std::optional<CustomUploader> UploaderStore::find(const QString& name) const {
    QFile file(pathOf(name));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    auto parsed = CustomUploader::parse(file.readAll());
    if (auto* uploader = std::get_if<CustomUploader>(&parsed); uploader && uploader->name == name) {
        return std::move(*uploader);
    }
    return std::nullopt;
}

bool UploaderStore::add(const QByteArray& file, const CustomUploader& uploader, QString* error) {
    if (!QDir().mkpath(m_folder) ||
        !QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner)) {
        *error = QStringLiteral("%1 cannot be made").arg(m_folder);
        return false;
    }
    QSaveFile out(pathOf(uploader.name));
    if (!out.open(QIODevice::WriteOnly) ||
        !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        out.write(file) != file.size() || !out.commit()) {
        *error = QStringLiteral("%1: %2").arg(out.fileName(), out.errorString());
        return false;
    }
    return true;
}

bool UploaderStore::remove(const QString& name) {
    if (!QFile::remove(pathOf(name))) {
        return false;
    }
    for (const auto kind : {CustomUploader::Kind::Image, CustomUploader::Kind::File,
                            CustomUploader::Kind::Text, CustomUploader::Kind::Url}) {
        if (current(kind) == name) {
            setCurrent(kind, std::nullopt);
        }
    }
    return true;
}

std::optional<QString> UploaderStore::current(CustomUploader::Kind kind) const {
    const QString name = choices(m_folder).value(CustomUploader::kindName(kind)).toString();
    if (name.isEmpty()) {
        return std::nullopt;
    }
    return name;
}

void UploaderStore::setCurrent(CustomUploader::Kind kind, const std::optional<QString>& name) {
    QDir().mkpath(m_folder);
    QSettings settings = choices(m_folder);
    if (name) {
        settings.setValue(CustomUploader::kindName(kind), *name);
    } else {
        settings.remove(CustomUploader::kindName(kind));
    }
    settings.sync();
}
