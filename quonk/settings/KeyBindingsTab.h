#pragma once

#include <QList>
#include <QWidget>

class SettingsWindowController;
class ShortcutRecorder;

// One row per global shortcut, and a reset to the defaults.
class KeyBindingsTab : public QWidget {
    Q_OBJECT
public:
    explicit KeyBindingsTab(SettingsWindowController& owner);

    void refresh();
    void stopRecording();
    const QList<ShortcutRecorder*>& recorders() const { return m_recorders; }

private:
    void resetShortcuts();

    SettingsWindowController& m_owner;
    QList<ShortcutRecorder*> m_recorders;
};
