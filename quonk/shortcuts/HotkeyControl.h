#pragma once

#include "quonk/core/HotkeyAction.h"

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>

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
    // The key the desktop binds to the action where the desktop holds the
    // keys; empty where it binds none or quonk grabs the keys itself.
    virtual QKeySequence boundKey(HotkeyAction action) const = 0;
    // Runs `changed`, while `context` exists, whenever those keys change.
    virtual void observeBoundKeys(QObject* context, std::function<void()> changed) = 0;
};
