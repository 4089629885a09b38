#pragma once

#include "quonk/core/HotkeyAction.h"

#include <QList>
#include <QWidget>

class DesktopKeysPanel;
class SettingsWindowController;
class ShortcutRecorder;

// One row per global shortcut, and a reset to the defaults; where the desktop
// holds the keys, what it says about them instead.
class KeyBindingsTab : public QWidget {
    Q_OBJECT
public:
    explicit KeyBindingsTab(SettingsWindowController& owner);

    void refresh();
    void stopRecording();
    const QList<ShortcutRecorder*>& recorders() const { return m_recorders; }
    // "Capture Area:".
    static QString rowLabel(HotkeyAction action);

private:
    void resetShortcuts();

    SettingsWindowController& m_owner;
    QList<ShortcutRecorder*> m_recorders;
    DesktopKeysPanel* m_desktopKeys = nullptr;
};
