#pragma once

#include "quonk/platform/wayland/DesktopSession.h"

#include <QSet>
#include <QString>

// How global shortcuts reach quonk in this session: X11 key grabs; on
// Wayland the desktop's GlobalShortcuts portal, else KDE's kglobalaccel, else
// the desktop's own key bindings running `quonk --action NAME`.
struct HotkeyRoute {
    enum class Kind { xcb, portal, kglobalaccel, desktopOwned };
    // Whose key bindings they are where the desktop owns them.
    enum class Desktop { gnome, sway, other };

    Kind kind = Kind::xcb;
    Desktop desktop = Desktop::other;

    // `portals`: what the current desktop's own portal backends offer.
    static HotkeyRoute choose(const DesktopSession& session, const QSet<QString>& portals);
    // For the start-up log line.
    QString describe() const;
};
