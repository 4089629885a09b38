#pragma once

#include <QColor>
#include <QIcon>
#include <optional>

class QSystemTrayIcon;

// The colour of the panel that the tray icon sits on, so that the icon can be
// drawn to stand out on it.
namespace TrayPanel {

// Read from the screen beside the docked icon (an XEmbed tray); none before
// the icon is docked, on a tray that shows it through D-Bus, or where the
// screen cannot be read.
std::optional<QColor> sampled(const QSystemTrayIcon& icon);
// Whether a StatusNotifier host shows the tray (as on KDE and every Wayland
// desktop): it draws a themed icon in its own panel's colours.
bool hostDrawsThemedIcons();
// The symbolic icon the application installs, for such a host; none when the
// icon theme does not have it.
std::optional<QIcon> symbolicIcon();

// Without a picture of the panel: GNOME's top bar is dark whatever the theme;
// other panels follow the desktop theme's window colour.
QColor guessed();

} // namespace TrayPanel
