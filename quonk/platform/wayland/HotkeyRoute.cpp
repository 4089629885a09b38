/*
 * Chooses how shortcuts arrive from the session type, the desktop's colon-separated names and the
 * portals on offer, and puts that choice into words.
 */
#include "quonk/platform/wayland/HotkeyRoute.h"

namespace {

// Whole entries are compared, ignoring case: "ubuntu:GNOME" matches "gnome", but "GNOME-Classic"
// alone does not.
bool names(const QString& desktops, const QString& name) {
    for (const QString& entry : desktops.split(u':', Qt::SkipEmptyParts)) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

HotkeyRoute HotkeyRoute::choose(const DesktopSession& session, const QSet<QString>& portals) {
    HotkeyRoute route;
    if (names(session.desktop, QStringLiteral("GNOME")))
        route.desktop = Desktop::gnome;
    else if (names(session.desktop, QStringLiteral("sway")))
        route.desktop = Desktop::sway;
    // The order is the precedence: KDE on Wayland gets kglobalaccel only where the GlobalShortcuts
    // portal is not offered, and on X11 the portals are not consulted.
    if (!session.wayland)
        route.kind = Kind::xcb;
    else if (portals.contains(QStringLiteral("GlobalShortcuts")))
        route.kind = Kind::portal;
    else if (names(session.desktop, QStringLiteral("KDE")))
        route.kind = Kind::kglobalaccel;
    else
        route.kind = Kind::desktopOwned;
    return route;
}

QString HotkeyRoute::describe() const {
    switch (kind) {
    case Kind::xcb:
        return QStringLiteral("xcb");
    case Kind::portal:
        return QStringLiteral("GlobalShortcuts portal");
    case Kind::kglobalaccel:
        return QStringLiteral("kglobalaccel");
    case Kind::desktopOwned:
        break;
    }
    return QStringLiteral("the desktop's own key bindings");
}
