#pragma once

#include "quonk/core/HotkeyAction.h"

#include <QList>
#include <QSet>
#include <QString>

// What the Key Bindings tab needs of the global hot keys.
class HotkeyControl {
public:
    virtual ~HotkeyControl() = default;

    // While suspended, no hot key fires its action.
    virtual void setSuspended(bool suspended) = 0;
    virtual void unregisterAll() = 0;
    // Registers every action's current shortcut again; the refused ones in action order.
    virtual QList<HotkeyAction> registerAll() = 0;
    // Refused in the last registerAll().
    virtual QSet<HotkeyAction> failedActions() const = 0;
    // The key the desktop shows for the action where the desktop holds the
    // keys; empty where quonk grabs them itself or the desktop has none.
    virtual QString reportedKey(HotkeyAction) const { return {}; }
};
