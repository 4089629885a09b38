#pragma once

#include <QProcessEnvironment>
#include <QString>

// The kind of session quonk runs in, found once at start from the
// environment. Qt's platform name does not tell: under XWayland it says xcb,
// and X11 capture there gives a black picture.
struct DesktopSession {
    enum class Capture { xcb, grim };
    enum class ClipboardRoute { toolkit, wlCopy };

    bool wayland = false;
    // XDG_CURRENT_DESKTOP as it is, e.g. "sway", "KDE" or "ubuntu:GNOME".
    QString desktop;
    // Whether each tool is on PATH.
    bool grim = false;
    bool slurp = false;
    bool wlCopy = false;

    static DesktopSession detect(const QProcessEnvironment& environment);

    // grim on any Wayland desktop but GNOME and KDE, whose compositors do not
    // let clients copy the screen; X11 elsewhere.
    Capture capture() const;
    // On Wayland the compositor takes the clipboard only from a focused
    // window: wl-copy sets it from the background.
    ClipboardRoute clipboard() const;
    // One line for the log.
    QString describe() const;
};
