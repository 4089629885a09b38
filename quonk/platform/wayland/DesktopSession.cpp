#include "quonk/platform/wayland/DesktopSession.h"

#include <QStandardPaths>

namespace {

bool onPath(const QString& tool, const QStringList& path) {
    return !QStandardPaths::findExecutable(tool, path).isEmpty();
}

QString yesNo(bool value) {
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

} // namespace

DesktopSession DesktopSession::detect(const QProcessEnvironment& environment) {
    DesktopSession session;
    session.wayland = !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty() ||
                      environment.value(QStringLiteral("XDG_SESSION_TYPE"))
                              .compare(QStringLiteral("wayland"), Qt::CaseInsensitive) == 0;
    session.desktop = environment.value(QStringLiteral("XDG_CURRENT_DESKTOP"));
    const QStringList path =
        environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // An empty list would search the default path instead.
    if (!path.isEmpty()) {
        session.grim = onPath(QStringLiteral("grim"), path);
        session.slurp = onPath(QStringLiteral("slurp"), path);
        session.wlCopy = onPath(QStringLiteral("wl-copy"), path);
    }
    return session;
}

DesktopSession::Capture DesktopSession::capture() const {
    if (!wayland)
        return Capture::xcb;
    for (const QString& name : desktop.split(QLatin1Char(':'))) {
        if (name.compare(QStringLiteral("GNOME"), Qt::CaseInsensitive) == 0 ||
            name.compare(QStringLiteral("KDE"), Qt::CaseInsensitive) == 0)
            return Capture::xcb;
    }
    return Capture::grim;
}

DesktopSession::ClipboardRoute DesktopSession::clipboard() const {
    return wayland ? ClipboardRoute::wlCopy : ClipboardRoute::toolkit;
}

QString DesktopSession::describe() const {
    return QStringLiteral("%1, desktop \"%2\"; grim %3, slurp %4, wl-copy %5; "
                          "screenshots: %6; clipboard: %7")
        .arg(wayland ? QStringLiteral("Wayland") : QStringLiteral("X11"), desktop, yesNo(grim),
             yesNo(slurp), yesNo(wlCopy),
             capture() == Capture::grim ? QStringLiteral("grim and slurp")
                                        : QStringLiteral("xcb and slop"),
             clipboard() == ClipboardRoute::wlCopy
                 ? QStringLiteral("wl-copy, Qt when a quonk window has focus")
                 : QStringLiteral("Qt"));
}
