/*
 * Answers two separate questions about the tray: what colour lies behind the icon, and whether a
 * host there draws themed icons itself. The colour comes either from pixels grabbed off the screen
 * or, without a picture, from the desktop's name and palette. The functions keep no state, so each
 * call reflects the moment it is made and a caller has to ask again after the tray changes.
 */
#include "quonk/menubar/TrayPanel.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>

namespace TrayPanel {

std::optional<QColor> sampled(const QSystemTrayIcon& icon) {
    const QRect place = icon.geometry();
    // An empty geometry and a centre that lies on no screen both end here as no screen.
    QScreen* screen = place.isEmpty() ? nullptr : QGuiApplication::screenAt(place.center());
    if (!screen)
        return std::nullopt;
    // grabWindow() with window 0 counts from the screen's own corner: an icon at x 3000 on a
    // screen that starts at 1920 is grabbed at 1080.
    const QPoint offset = place.topLeft() - screen->geometry().topLeft();
    const QImage shot =
        screen->grabWindow(0, offset.x(), offset.y(), place.width(), place.height()).toImage();
    // A failed grab gives a 0 x 0 image, for which the pixel() calls below would be out of range.
    if (shot.width() < 2 || shot.height() < 2)
        return std::nullopt;
    // The arrow keeps off the corners of its square: they show the panel.
    const QRgb corners[] = {shot.pixel(0, 0), shot.pixel(shot.width() - 1, 0),
                            shot.pixel(0, shot.height() - 1),
                            shot.pixel(shot.width() - 1, shot.height() - 1)};
    QHash<QRgb, int> votes;
    for (const QRgb corner : corners)
        ++votes[corner];
    // Only a strictly higher count replaces the top-left corner. Corners A, B, B, C give B; A, A,
    // B, B or four different colours keep A, so the hash's iteration order does not matter.
    QRgb panel = corners[0];
    for (auto it = votes.cbegin(); it != votes.cend(); ++it) {
        if (it.value() > votes.value(panel))
            panel = it.key();
    }
    return QColor::fromRgb(panel);
}

bool hostDrawsThemedIcons() {
    // The same question Qt asks before it shows the icon through D-Bus.
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // The connection is tested first because interface() is null on a bus that is not connected.
    if (!bus.isConnected() ||
        !bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")))
        return false;
    // One property read; a QDBusInterface would introspect the watcher first.
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierWatcher")
        << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusReply<QDBusVariant> registered = bus.call(get);
    // An error reply counts as no host.
    return registered.isValid() && registered.value().variant().toBool();
}

std::optional<QIcon> symbolicIcon() {
    const QString name = QStringLiteral("in.quonk.Quonk-symbolic");
    if (!QIcon::hasThemeIcon(name))
        return std::nullopt;
    return QIcon::fromTheme(name);
}

QColor guessed() {
    // The variable can hold a list such as "ubuntu:GNOME", hence contains() and not a comparison.
    if (qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("GNOME")))
        return Qt::black;
    return QGuiApplication::palette().color(QPalette::Window);
}

} // namespace TrayPanel
