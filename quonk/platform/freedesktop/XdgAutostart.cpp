/*
 * Switches starting at login on and off by writing or deleting one desktop entry. That file is the
 * only state, so isEnabled reads it again on each call and setEnabled has nothing to keep in step.
 * setEnabled gives nullopt for success and a text for failure.
 */
#include "quonk/platform/freedesktop/XdgAutostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

namespace {

// Desktop Entry quoting for one Exec argument.
QString quotedArgument(QString argument) {
    // The backslash goes first, or the ones added for the other characters would be doubled here
    // too. After both passes a dollar sign has two backslashes before it, and one backslash has
    // become four.
    argument.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'"', QStringLiteral("\\\""))
        .replace(u'`', QStringLiteral("\\`"))
        .replace(u'$', QStringLiteral("\\$"));
    // The file format's own escape level doubles every backslash again.
    argument.replace(u'\\', QStringLiteral("\\\\"));
    return u'"' + argument + u'"';
}

} // namespace

XdgAutostart::XdgAutostart(QString executable) : m_executable(std::move(executable)) {}

QString XdgAutostart::entryPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/quonk.desktop");
}

// An entry that is missing or cannot be read counts as off; one without a line that switches it
// off counts as on.
bool XdgAutostart::isEnabled() const {
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Hidden=true is how the desktop switches an entry off without removing it.
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed == "Hidden=true" || trimmed == "X-GNOME-Autostart-enabled=false")
            return false;
    }
    return true;
}

std::optional<QString> XdgAutostart::setEnabled(bool enabled) {
    const QString path = entryPath();
    if (!enabled) {
        QFile file(path);
        // Switching off what is already off is a success, not an error.
        if (file.exists() && !file.remove())
            return file.errorString();
        return std::nullopt;
    }
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return QStringLiteral("The folder %1 could not be made.")
            .arg(QFileInfo(path).absolutePath());
    const QString executable =
        m_executable.isEmpty() ? QCoreApplication::applicationFilePath() : m_executable;
    // QSaveFile writes to a temporary file and replaces the entry on commit, so a failure leaves
    // the old entry whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=quonk\n"
                                         "Exec=%1\n"
                                         "Icon=in.quonk.Quonk\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(quotedArgument(executable));
    file.write(entry.toUtf8());
    // commit also fails after an earlier write error, so this check covers the write above.
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}
