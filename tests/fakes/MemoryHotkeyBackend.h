#pragma once

#include "quonk/platform/HotkeyBackend.h"

#include <QHash>
#include <QList>

// Hot keys without a display: grabs succeed unless the combination is in
// `refused`; press() reports a press of whatever holds a combination.
class MemoryHotkeyBackend : public HotkeyBackend {
    Q_OBJECT
public:
    int grab(quint32 id, Shortcut shortcut) override {
        ++grabs;
        if (refused.contains(shortcut))
            return refusedStatus;
        held.insert(id, shortcut);
        return 0;
    }
    void release(quint32 id) override { held.remove(id); }

    // False when nothing holds the combination.
    bool press(Shortcut shortcut) {
        for (auto it = held.cbegin(); it != held.cend(); ++it) {
            if (*it == shortcut) {
                emit pressed(it.key());
                return true;
            }
        }
        return false;
    }
    void changeKeyboard() { emit keyboardChanged(); }
    // A desktop turning down combinations after it took them.
    void refuseLater(const QList<quint32>& ids) { emit HotkeyBackend::refused(ids); }

    // X's BadAccess, what a refused grab reports there.
    static constexpr int refusedStatus = 10;
    QList<Shortcut> refused;
    QHash<quint32, Shortcut> held;
    int grabs = 0;
};
