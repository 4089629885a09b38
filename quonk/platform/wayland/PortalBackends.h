#pragma once

#include <QString>
#include <QStringList>

// What xdg-desktop-portal's backends installed for a desktop implement, read
// from their .portal files. The portal itself (1.16) also falls back to
// backends of other desktops, whose interfaces may never answer there (e.g.
// KDE's GlobalShortcuts under GNOME): only a backend whose UseIn= names the
// current desktop counts.
namespace PortalBackends {

// Where the .portal files are: XDG_DESKTOP_PORTAL_DIR, as the portal reads it,
// or the system's folder.
QString directory(const QString& configured);

// The interfaces' short names ("Screenshot", "GlobalShortcuts", …), sorted,
// for XDG_CURRENT_DESKTOP (a colon-separated list, compared without case).
QStringList offeredTo(const QString& desktop, const QString& directory);

} // namespace PortalBackends
