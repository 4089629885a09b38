#include "DesktopEntry.h"

#include "quonk/shell/ActionNames.h"

namespace DesktopEntry {

QByteArray withActions(QByteArray head) {
    if (!head.endsWith('\n'))
        head += '\n';
    const QStringList names = ActionNames::all();
    QByteArray entry = head + "Actions=" + names.join(u';').toUtf8() + ";\n";
    for (const QString& name : names) {
        entry += "\n[Desktop Action " + name.toUtf8() +
                 "]\nName=" + ActionNames::parse(name)->title.toUtf8() + "\nExec=quonk --action " +
                 name.toUtf8() + '\n';
    }
    return entry;
}

} // namespace DesktopEntry
