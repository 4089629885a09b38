#pragma once

#include "QuonkKit/CustomUploader.h"

#include <QString>
#include <optional>

// The imported custom uploaders, each kept as its own file as imported
// (folder 0700, files 0600: they hold keys), and the destination current for
// each kind. Shared by the tray app and quonk-cli through the folder.
class UploaderStore {
public:
    // $XDG_CONFIG_HOME/quonk/uploaders
    static QString defaultFolder();

    explicit UploaderStore(QString folder = defaultFolder());

    // Every readable uploader, by name.
    QList<CustomUploader> list() const;
    std::optional<CustomUploader> find(const QString& name) const;

    // Keeps the file under its uploader's name, replacing one of that name.
    // False, with the reason in `error`, when it cannot be written.
    bool add(const QByteArray& file, const CustomUploader& uploader, QString* error);
    // False when there is none of that name. A removed current destination
    // hands its kinds back to quonk's service (links: no shortening).
    bool remove(const QString& name);

    // The custom uploader current for a kind, or absent for quonk's own
    // service (for links: no shortening, the default).
    std::optional<QString> current(CustomUploader::Kind kind) const;
    void setCurrent(CustomUploader::Kind kind, const std::optional<QString>& name);

    QString folder() const { return m_folder; }

private:
    QString pathOf(const QString& name) const;

    QString m_folder;
};
