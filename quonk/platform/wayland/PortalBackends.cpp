/*
 * Collects the portal interfaces that the installed backends implement for the current desktop.
 * offeredTo() reads each .portal file in the folder, keeps those whose UseIn shares a name with
 * the desktop list, and gathers their interfaces without the common prefix. A file that cannot be
 * opened is skipped.
 */
#include "quonk/platform/wayland/PortalBackends.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

namespace PortalBackends {

namespace {

const QLatin1String implementation("org.freedesktop.impl.portal.");

// The values of a key of the [portal] group, split at ';'.
QStringList values(const QString& key, const QStringList& lines) {
    bool inGroup = false;
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        // Each group header switches the flag, so the same key in another group is ignored. The
        // first matching line wins.
        if (trimmed.startsWith(u'['))
            inGroup = trimmed == QLatin1String("[portal]");
        else if (inGroup && trimmed.section(u'=', 0, 0).trimmed() == key)
            return trimmed.section(u'=', 1).split(u';', Qt::SkipEmptyParts);
    }
    // A missing key reads as an empty list, so a backend without UseIn matches no desktop.
    return {};
}

} // namespace

QString directory(const QString& configured) {
    return configured.isEmpty() ? QStringLiteral("/usr/share/xdg-desktop-portal/portals")
                                : configured;
}

QStringList offeredTo(const QString& desktop, const QString& directory) {
    const QStringList names = desktop.split(u':', Qt::SkipEmptyParts);
    QStringList offered;
    const QDir folder(directory);
    for (const QString& file : folder.entryList({QStringLiteral("*.portal")}, QDir::Files)) {
        QFile portal(folder.filePath(file));
        if (!portal.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        const QStringList lines = QTextStream(&portal).readAll().split(u'\n');
        const QStringList useIn = values(QStringLiteral("UseIn"), lines);
        // One common name is enough: "ubuntu:GNOME" matches UseIn=gnome.
        const bool ours = std::any_of(names.cbegin(), names.cend(), [&useIn](const QString& name) {
            return useIn.contains(name.trimmed(), Qt::CaseInsensitive);
        });
        if (!ours)
            continue;
        for (const QString& interface : values(QStringLiteral("Interfaces"), lines)) {
            const QString name = interface.trimmed();
            // A bare prefix has no short name and is dropped. Two backends may implement the same
            // interface; it is listed once.
            if (name.startsWith(implementation) && name.size() > implementation.size() &&
                !offered.contains(name.mid(implementation.size())))
                offered.append(name.mid(implementation.size()));
        }
    }
    offered.sort();
    return offered;
}

} // namespace PortalBackends
