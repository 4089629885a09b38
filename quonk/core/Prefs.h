#pragma once

#include "quonk/core/DesktopMode.h"
#include "quonk/core/HotkeyAction.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <optional>

// Tells observers about every write this process makes to the preferences.
class PrefsChanges : public QObject {
    Q_OBJECT
signals:
    // The key written or removed; "hotkey." keys for shortcuts.
    void changed(QString key);
};

// Every persistent setting except the API key: an INI file under the XDG
// config directory (~/.config/quonk/quonk.conf). Nothing is cached; every read
// goes to the file and every write reaches it at once. Registered defaults
// live in memory only and lose to any written value.
namespace Prefs {

// The keys; no other place names one.
namespace Key {
inline constexpr char copyLink[] = "copyLink";
inline constexpr char playSound[] = "playSound";
inline constexpr char openBrowser[] = "openBrowser";
inline constexpr char saveCopy[] = "saveCopy";
inline constexpr char saveFolder[] = "saveFolder";
inline constexpr char quality[] = "quality";
inline constexpr char desktopMode[] = "desktopMode";
inline constexpr char uploadsDisabled[] = "uploadsDisabled";
// What follows a capture: afterCaptureUploads or afterCaptureEdits.
inline constexpr char afterCapture[] = "afterCapture";
// The look each editor tool had last: "editorStyle." and the tool's letter.
inline constexpr char editorStyle[] = "editorStyle";
// Recordings: recordFormatMp4 or recordFormatGif, frames a second, the longest in seconds.
inline constexpr char recordFormat[] = "recordFormat";
inline constexpr char recordFrameRate[] = "recordFrameRate";
inline constexpr char recordLimit[] = "recordLimit";
inline constexpr char apiURL[] = "apiURL";
inline constexpr char webURL[] = "webURL";
inline constexpr char email[] = "email";
inline constexpr char accountType[] = "accountType";
inline constexpr char expiry[] = "expiry";
inline constexpr char usage[] = "usage";
inline constexpr char askedForScreenRecording[] = "askedForScreenRecording";
inline constexpr char updatedToBuild[] = "updatedToBuild";
inline constexpr char toldHowToReachWithoutTray[] = "toldHowToReachWithoutTray";
} // namespace Key

inline constexpr int afterCaptureUploads = 0;
inline constexpr int afterCaptureEdits = 1;
inline constexpr int recordFormatMp4 = 0;
inline constexpr int recordFormatGif = 1;

// "hotkey." and the action's raw value.
QString shortcutKey(HotkeyAction action);

// Called once, first thing at start-up.
void registerDefaults();
// Why the preference file cannot be used as it is ("… is a folder", "…: Permission
// denied", "… is damaged"), or absent when it can. The defaults stand in for
// whatever could not be read.
std::optional<QString> fileProblem();
// Main thread only, like every write.
PrefsChanges& changes();

// Absent keys without a registered default read false, 0 or no value.
bool boolValue(const QString& key);
qint64 integer(const QString& key);
std::optional<QString> string(const QString& key);
void set(const QString& key, const QVariant& value);
void remove(const QString& key);

// Trimmed and without trailing slashes, or the fallback when that is not an
// http or https URL with a host.
QString normaliseURL(const std::optional<QString>& text, const QString& fallback);
QString apiURL();
QString webURL();
DesktopMode desktopMode();

// Stored, else the action's default; an unparsable stored text is none.
std::optional<Shortcut> shortcut(HotkeyAction action);
// No shortcut is stored as the empty text, so it does not fall back to the default.
void setShortcut(const std::optional<Shortcut>& shortcut, HotkeyAction action);
void resetShortcuts();

} // namespace Prefs
