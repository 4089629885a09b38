/*
 * Plays the hot key registration in memory and logs each command in `calls`, so tests can check
 * their order. registerAll sorts the stored shortcuts into `registered` and `failed` by the
 * `refused` list. The keys in `bound` are separate: registering doesn't touch them, and observers
 * hear of their changes directly.
 */
#pragma once

#include "quonk/core/Prefs.h"
#include "quonk/platform/BoundKeys.h"
#include "quonk/shortcuts/HotkeyCommands.h"
#include "quonk/shortcuts/HotkeyControl.h"

#include <QHash>
#include <QStringList>

// Hot keys that register every stored shortcut except the refused ones.
class RecordingHotkeyControl : public HotkeyControl {
public:
    void setSuspended(bool on) override {
        suspended = on;
        calls.append(on ? QStringLiteral("suspend") : QStringLiteral("resume"));
    }
    void unregisterAll() override {
        registered.clear();
        calls.append(QStringLiteral("unregisterAll"));
    }
    QList<HotkeyAction> registerAll() override {
        calls.append(QStringLiteral("registerAll"));
        // Both results start empty, so a changed `refused` list or stored shortcut takes full
        // effect on the next call.
        registered.clear();
        failed.clear();
        QList<HotkeyAction> refusedActions;
        for (HotkeyAction action : HotkeyActions::all()) {
            const auto shortcut = Prefs::shortcut(action);
            // An action without a shortcut is neither registered nor failed.
            if (!shortcut)
                continue;
            if (refused.contains(*shortcut)) {
                refusedActions.append(action);
                failed.insert(action);
            } else {
                registered.insert(action, *shortcut);
            }
        }
        return refusedActions;
    }
    QSet<HotkeyAction> failedActions() const override { return failed; }
    QKeySequence boundKey(HotkeyAction action) const override {
        return bound.key(HotkeyCommands::actionName(action));
    }
    void observeBoundKeys(QObject* context, std::function<void()> changed) override {
        QObject::connect(&bound, &BoundKeys::changed, context, std::move(changed));
    }

    QList<Shortcut> refused;
    bool suspended = false;
    QHash<HotkeyAction, Shortcut> registered;
    QSet<HotkeyAction> failed;
    QStringList calls;
    // What a desktop that holds the keys binds.
    BoundKeys bound;
};
