#pragma once

#include <QProcessEnvironment>
#include <QSet>
#include <QString>

// Which portals the current desktop's own backends implement, from the
// backends' .portal files. xdg-desktop-portal 1.16 also routes a portal to a
// backend made for another desktop (KDE's GlobalShortcuts under sway, say),
// which then never answers: only a backend whose UseIn= names the current
// desktop counts.
namespace DesktopPortals {

// Short interface names, e.g. "GlobalShortcuts", for the desktops named in
// XDG_CURRENT_DESKTOP, from XDG_DESKTOP_PORTAL_DIR or the system's folder.
QSet<QString> offered(const QProcessEnvironment& environment);

} // namespace DesktopPortals
