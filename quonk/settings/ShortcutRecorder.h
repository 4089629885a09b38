#pragma once

#include "quonk/core/HotkeyAction.h"

#include <QObject>
#include <QPointer>
#include <optional>

class QKeyEvent;
class QPushButton;
class QWidget;
class SettingsWindowController;

// The button of one Key Bindings row: shows the action's shortcut and, once
// clicked, records the next key combination. At most one records at a time,
// and the global hot keys are off while it does.
class ShortcutRecorder : public QObject {
    Q_OBJECT
public:
    ShortcutRecorder(HotkeyAction action, SettingsWindowController& owner, QWidget* parent);

    QPushButton* button() const { return m_button; }
    bool isRecording() const { return m_recording; }

    void start();
    // Ends recording, if any, and registers the hot keys again.
    void stop();
    void refresh();
    // Stores `shortcut` (none removes it) unless another action has it or the
    // system refuses it.
    void apply(std::optional<Shortcut> shortcut);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void handle(QKeyEvent* event);

    HotkeyAction m_action;
    SettingsWindowController& m_owner;
    QPushButton* m_button;
    bool m_recording = false;
    static QPointer<ShortcutRecorder> s_recording;
};
