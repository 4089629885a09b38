/*
 * Works out from environment variables which session this is and which tools and portals it has,
 * then answers how to take screenshots and set the clipboard. detect fills the fields once; the
 * other methods derive their answers from them without looking at the system again.
 */
#include "quonk/platform/wayland/DesktopSession.h"

#include "quonk/platform/wayland/DesktopPortals.h"

#include <QStandardPaths>

namespace {

// Searches the given folders only, so the answer follows the environment passed to detect, not
// that of the process.
bool onPath(const QString& tool, const QStringList& path) {
    return !QStandardPaths::findExecutable(tool, path).isEmpty();
}

QString yesNo(bool value) {
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

} // namespace

DesktopSession DesktopSession::detect(const QProcessEnvironment& environment) {
    DesktopSession session;
    // Either variable is enough: a display name that is not empty, or a session type of "wayland"
    // in any case.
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
    // Outside Wayland the portal files are not read, and the list stays empty.
    if (session.wayland) {
        const QSet<QString> offered = DesktopPortals::offered(environment);
        session.portals = QStringList(offered.cbegin(), offered.cend());
        // A set has no fixed order; sorting keeps the log line the same from run to run.
        session.portals.sort();
    }
    return session;
}

bool DesktopSession::isDesktop(const QString& name) const {
    // "ubuntu:GNOME" is two names, so a search for "gnome" finds it while "ubuntu:GNOME" as a
    // whole does not match.
    const QStringList names = desktop.split(u':');
    return std::any_of(names.cbegin(), names.cend(), [&name](const QString& one) {
        return one.compare(name, Qt::CaseInsensitive) == 0;
    });
}

// The order decides. On sway, grim wins if installed, then the portal if offered, and with neither
// the answer is still grim. GNOME and KDE get the portal even when none is listed.
DesktopSession::Capture DesktopSession::capture() const {
    if (!wayland)
        return Capture::xcb;
    const bool screencopy =
        !isDesktop(QStringLiteral("GNOME")) && !isDesktop(QStringLiteral("KDE"));
    if (screencopy && grim)
        return Capture::grim;
    // Without the portal on a wlroots desktop, grim's absence is what to tell.
    if (offers(QStringLiteral("Screenshot")) || !screencopy)
        return Capture::portal;
    return Capture::grim;
}

// Any desktop but KDE counts, so an unknown one is taken to offer an area.
bool DesktopSession::portalSelectsArea() const {
    return !isDesktop(QStringLiteral("KDE"));
}

bool DesktopSession::portalSelectsWindow() const {
    return isDesktop(QStringLiteral("GNOME")) || isDesktop(QStringLiteral("KDE"));
}

// Depends on the session alone: wlCopy may be the answer where the tool is not installed, which
// the field of that name tells.
DesktopSession::ClipboardRoute DesktopSession::clipboard() const {
    return wayland ? ClipboardRoute::wlCopy : ClipboardRoute::toolkit;
}

QString DesktopSession::describe() const {
    QString screenshots = QStringLiteral("xcb");
    if (capture() == Capture::grim)
        screenshots = QStringLiteral("screen copy in process, grim and slurp");
    else if (capture() == Capture::portal)
        screenshots = QStringLiteral("the Screenshot portal");
    // All values go into one arg call, which fills the places in a single pass, so a '%' followed
    // by a digit in the desktop's name is not replaced in turn.
    return QStringLiteral("%1, desktop \"%2\"; grim %3, slurp %4, wl-copy %5; portals: %6; "
                          "screenshots: %7; clipboard: %8")
        .arg(wayland ? QStringLiteral("Wayland") : QStringLiteral("X11"), desktop, yesNo(grim),
             yesNo(slurp), yesNo(wlCopy),
             portals.isEmpty() ? QStringLiteral("none") : portals.join(QStringLiteral(", ")),
             screenshots,
             clipboard() == ClipboardRoute::wlCopy
                 ? QStringLiteral("wl-copy, Qt when a quonk window has focus")
                 : QStringLiteral("Qt"));
}
