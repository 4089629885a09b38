#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The kind of session quonk runs in, found once at start from the
// environment. Qt's platform name does not tell: under XWayland it says xcb,
// and X11 capture there gives a black picture.
struct DesktopSession {
    enum class Capture { xcb, grim, portal };
    enum class ClipboardRoute { toolkit, wlCopy };

    bool wayland = false;
    // XDG_CURRENT_DESKTOP as it is, e.g. "sway", "KDE" or "ubuntu:GNOME".
    QString desktop;
    // Whether each tool is on PATH.
    bool grim = false;
    bool slurp = false;
    bool wlCopy = false;
    // The portal interfaces this desktop's own backends implement.
    QStringList portals;

    static DesktopSession detect(const QProcessEnvironment& environment);

    bool offers(const QString& portal) const { return portals.contains(portal); }
    // Whether one of the names of XDG_CURRENT_DESKTOP is `name`.
    bool isDesktop(const QString& name) const;

    // grim where it is installed on any Wayland desktop but GNOME and KDE,
    // whose compositors do not let clients copy the screen; the Screenshot
    // portal on the others; X11 outside Wayland.
    Capture capture() const;
    // What the Screenshot portal's interactive mode lets the user pick on
    // this desktop: GNOME offers an area and a window, KDE a window only,
    // wlroots' backend (slurp) an area only.
    bool portalSelectsArea() const;
    bool portalSelectsWindow() const;
    // On Wayland the compositor takes the clipboard only from a focused
    // window: wl-copy sets it from the background.
    ClipboardRoute clipboard() const;
    // One line for the log.
    QString describe() const;
};
