#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// GNOME's custom keyboard shortcuts (Settings › Keyboard › Custom Shortcuts),
// each a command run on a key. quonk's are appended to the user's list; the
// user's own entries are never touched.
namespace GnomeCustomShortcuts {

inline constexpr char listSchema[] = "org.gnome.settings-daemon.plugins.media-keys";
inline constexpr char entrySchema[] =
    "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
inline constexpr char listKey[] = "custom-keybindings";

struct Binding {
    // Names quonk's entry in the list: "capture-area".
    QString slug;
    QString name;
    QString command;
    // GNOME's accelerator text, "<Super><Alt><Shift>4"; empty: no key yet.
    QString accelerator;
};

// Whether GNOME's settings schemas of the list and its entries are installed.
bool installed();
// The settings path of quonk's entry for a slug.
QString path(const QString& slug);
// `existing` with every path of `ours` it lacks appended, in order.
QStringList merged(const QStringList& existing, const QStringList& ours);
// Writes the entries and appends them to the list; a reason when GNOME's
// settings schema is missing or the settings cannot be written.
std::optional<QString> add(const QList<Binding>& bindings);

} // namespace GnomeCustomShortcuts
