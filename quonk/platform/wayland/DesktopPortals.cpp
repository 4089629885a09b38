/*
 * Reads each backend's .portal file in one folder and gathers the interfaces of those made for the
 * current desktop. A missing folder or unreadable file adds nothing, so the result may be empty.
 */
#include "quonk/platform/wayland/DesktopPortals.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace {

constexpr QLatin1StringView implPrefix("org.freedesktop.impl.portal.");

// "Interfaces=a;b;" gives a and b: the part after the first '=', without the empty piece that the
// last semicolon leaves.
QStringList listValue(const QString& line) {
    return line.section(u'=', 1).split(u';', Qt::SkipEmptyParts);
}

} // namespace

namespace DesktopPortals {

// Desktop names are compared in lower case on both sides, so "GNOME" matches "gnome".
QSet<QString> offered(const QProcessEnvironment& environment) {
    QSet<QString> current;
    for (const QString& name :
         environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")).split(u':', Qt::SkipEmptyParts))
        current.insert(name.toLower());
    const QString folder =
        environment.value(QStringLiteral("XDG_DESKTOP_PORTAL_DIR"),
                          QStringLiteral("/usr/share/xdg-desktop-portal/portals"));
    QSet<QString> interfaces;
    const QDir dir(folder);
    for (const QString& entry : dir.entryList({QStringLiteral("*.portal")}, QDir::Files)) {
        QFile file(dir.filePath(entry));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        // Both are gathered over the whole file before either is used, as the two lines may come
        // in any order.
        QStringList offers;
        bool forCurrent = false;
        for (const QString& raw : QString::fromUtf8(file.readAll()).split(u'\n')) {
            const QString line = raw.trimmed();
            if (line.startsWith(QLatin1String("Interfaces=")))
                offers = listValue(line);
            else if (line.startsWith(QLatin1String("UseIn="))) {
                for (const QString& desktop : listValue(line))
                    forCurrent = forCurrent || current.contains(desktop.trimmed().toLower());
            }
        }
        if (!forCurrent)
            continue;
        for (const QString& offer : std::as_const(offers)) {
            // Only the last piece of the name is kept, such as "Screenshot". Interfaces offered by
            // several backends appear once, this being a set.
            if (offer.trimmed().startsWith(implPrefix))
                interfaces.insert(offer.trimmed().mid(implPrefix.size()));
        }
    }
    return interfaces;
}

} // namespace DesktopPortals
