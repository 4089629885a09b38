#pragma once

#include "quonk/core/HotkeyAction.h"
#include "quonk/shortcuts/HotkeyControl.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

class BoundKeys;
class HotkeyBackend;

// Makes each action's shortcut work system-wide and reports a press by
// actionPressed() from the event loop. Main thread only.
class HotkeyManager : public QObject, public HotkeyControl {
    Q_OBJECT
public:
    static HotkeyManager& shared();

    struct Setup {
        // Absent: no hot key is registered.
        HotkeyBackend* backend = nullptr;
        // Where the desktop holds the keys (Wayland): the keys it binds to
        // quonk's actions. Absent: quonk's stored shortcuts are the keys.
        BoundKeys* boundKeys = nullptr;
    };

    // Once at start-up.
    void setUp(Setup setup);

    // Connects to the backend's presses (once) and registers everything;
    // returns the refused actions in action order.
    QList<HotkeyAction> start();
    // start(), then the "quonk shortcut conflict" notification for the
    // refused shortcuts. What start-up calls.
    QList<HotkeyAction> startAndReport();
    // Drops every registration and registers each action's current shortcut
    // again; returns the refused actions in action order and keeps them as
    // failedActions(). While suspended it only drops them.
    QList<HotkeyAction> registerAll() override;
    void unregisterAll() override;

    // A plain flag, set while a shortcut is being recorded: the recorder calls
    // setSuspended(true) then unregisterAll(), and setSuspended(false) then
    // registerAll().
    void setSuspended(bool suspended) override { m_suspended = suspended; }
    bool isSuspended() const { return m_suspended; }
    // Refused in the last complete registerAll().
    QSet<HotkeyAction> failedActions() const override { return m_failed; }
    bool isRegistered(HotkeyAction action) const { return m_registered.contains(action); }
    bool desktopHoldsKeys() const { return m_boundKeys; }
    QKeySequence boundKey(HotkeyAction action) const override;
    void observeBoundKeys(QObject* context, std::function<void()> changed) override;

    // 1 to 6 in action order.
    static quint32 id(HotkeyAction action);
    // The body of the "quonk shortcut conflict" notification; empty when
    // none of the actions has a shortcut.
    static QString conflictText(const QList<HotkeyAction>& failed);
    // The body of the notification for shortcuts the desktop turned down.
    static QString refusedText(const QList<HotkeyAction>& refused);

signals:
    // After the backend has finished with the key event.
    void actionPressed(HotkeyAction action);
    // The keys the desktop binds to quonk's actions changed.
    void boundKeysChanged();

private:
    HotkeyManager() = default;
    void onPressed(quint32 id);
    void onRefused(const QList<quint32>& ids);

    HotkeyBackend* m_backend = nullptr;
    BoundKeys* m_boundKeys = nullptr;
    bool m_started = false;
    bool m_regrabPending = false;
    bool m_suspended = false;
    QSet<HotkeyAction> m_registered;
    QSet<HotkeyAction> m_failed;
};
