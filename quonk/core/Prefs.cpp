#include "quonk/core/Prefs.h"

#include "quonk/core/BuildConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

namespace {

QVariantMap& registered() {
    static QVariantMap defaults;
    return defaults;
}

// QSettings objects on one file share their data in the process, so a fresh
// one per call sees every earlier write.
QString filePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/quonk/quonk.conf");
}

QSettings store() {
    return QSettings(filePath(), QSettings::IniFormat);
}

// The process parses the file on the first read and shares the result, so
// only that reader hears of a damaged file: it is kept for fileProblem().
QSettings::Status& firstProblem() {
    static QSettings::Status status = QSettings::NoError;
    return status;
}

// After a read: the status says how the parse went.
void noteStatus(const QSettings& settings) {
    if (firstProblem() == QSettings::NoError)
        firstProblem() = settings.status();
}

QVariant value(const QString& key) {
    const QSettings settings = store();
    const bool stored = settings.contains(key);
    noteStatus(settings);
    if (stored)
        return settings.value(key);
    return registered().value(key);
}

QString defaultSaveFolder() {
    const QStringList desktops = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation);
    return desktops.isEmpty() ? QDir::homePath() : desktops.constFirst();
}

} // namespace

namespace Prefs {

QString shortcutKey(HotkeyAction action) {
    return QStringLiteral("hotkey.") + HotkeyActions::rawValue(action);
}

void registerDefaults() {
    registered() = QVariantMap{
        {Key::copyLink, true},
        {Key::playSound, true},
        {Key::openBrowser, false},
        {Key::saveCopy, false},
        {Key::saveFolder, defaultSaveFolder()},
        {Key::quality, 1},
        {Key::desktopMode, 0},
        {Key::uploadsDisabled, false},
        {Key::afterCapture, afterCaptureUploads},
        {Key::recordFormat, recordFormatMp4},
        {Key::recordFrameRate, 30},
        {Key::recordLimit, 300},
    };
}

std::optional<QString> fileProblem() {
    const QString path = filePath();
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    if (info.isDir())
        return path + QStringLiteral(" is a folder");
    const QSettings settings = store();
    // Any read makes it parse the file.
    settings.contains(QStringLiteral("apiURL"));
    noteStatus(settings);
    switch (firstProblem()) {
    case QSettings::AccessError: {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return path + QStringLiteral(": ") + file.errorString();
    }
    case QSettings::FormatError:
        return path + QStringLiteral(" is damaged");
    case QSettings::NoError:
        break;
    }
    return std::nullopt;
}

bool boolValue(const QString& key) {
    return value(key).toBool();
}

qint64 integer(const QString& key) {
    return value(key).toLongLong();
}

std::optional<QString> string(const QString& key) {
    const QVariant v = value(key);
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

PrefsChanges& changes() {
    static PrefsChanges* changes = new PrefsChanges;
    return *changes;
}

void set(const QString& key, const QVariant& value) {
    QSettings settings = store();
    settings.setValue(key, value);
    settings.sync();
    emit changes().changed(key);
}

void remove(const QString& key) {
    QSettings settings = store();
    settings.remove(key);
    settings.sync();
    emit changes().changed(key);
}

QString normaliseURL(const std::optional<QString>& text, const QString& fallback) {
    QString trimmed = text.value_or(QString()).trimmed();
    while (trimmed.endsWith(u'/'))
        trimmed.chop(1);
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return fallback;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return fallback;
    if (url.host().isEmpty())
        return fallback;
    return trimmed;
}

QString apiURL() {
    return normaliseURL(string(Key::apiURL), QString::fromUtf8(BuildConfig::defaultApiURL));
}

QString webURL() {
    return normaliseURL(string(Key::webURL), QString::fromUtf8(BuildConfig::defaultWebURL));
}

DesktopMode desktopMode() {
    switch (integer(Key::desktopMode)) {
    case 1:
        return DesktopMode::mouse;
    case 2:
        return DesktopMode::main;
    default:
        return DesktopMode::all;
    }
}

std::optional<Shortcut> shortcut(HotkeyAction action) {
    const auto stored = string(shortcutKey(action));
    if (!stored)
        return HotkeyActions::defaultShortcut(action);
    return Shortcut::fromStorage(*stored);
}

void setShortcut(const std::optional<Shortcut>& shortcut, HotkeyAction action) {
    set(shortcutKey(action), shortcut ? shortcut->storage() : QString());
}

void resetShortcuts() {
    QSettings settings = store();
    for (const HotkeyAction action : HotkeyActions::all())
        settings.remove(shortcutKey(action));
    settings.sync();
    for (const HotkeyAction action : HotkeyActions::all())
        emit changes().changed(shortcutKey(action));
}

} // namespace Prefs
