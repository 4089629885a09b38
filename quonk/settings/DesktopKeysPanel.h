#pragma once

#include "quonk/core/HotkeyAction.h"
#include "quonk/settings/DesktopKeys.h"

#include <QHash>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class SettingsWindowController;

// The Key Bindings tab where the desktop holds the keys: the key it binds to
// each action, kept current, and where its own key bindings run quonk, the
// command for each action and a way to bind them (GNOME's custom shortcuts,
// lines for sway's config).
class DesktopKeysPanel : public QWidget {
    Q_OBJECT
public:
    DesktopKeysPanel(SettingsWindowController& owner, DesktopKeys keys, QWidget* parent = nullptr);

    void refresh();

private:
    void addToGnome();

    SettingsWindowController& m_owner;
    DesktopKeys m_keys;
    QHash<HotkeyAction, QLabel*> m_boundKeys;
    QPlainTextEdit* m_swayLines = nullptr;
};
