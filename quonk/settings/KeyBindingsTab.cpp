#include "quonk/settings/KeyBindingsTab.h"

#include "quonk/core/Prefs.h"
#include "quonk/keys/ShortcutText.h"
#include "quonk/settings/DesktopKeysPanel.h"
#include "quonk/settings/SettingsWindowController.h"
#include "quonk/settings/ShortcutRecorder.h"
#include "quonk/shortcuts/HotkeyControl.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QString KeyBindingsTab::rowLabel(HotkeyAction action) {
    return HotkeyActions::info(action).settingsLabel;
}

KeyBindingsTab::KeyBindingsTab(SettingsWindowController& owner) : m_owner(owner) {
    auto* page = new QVBoxLayout(this);
    if (const std::optional<DesktopKeys>& keys = owner.services().desktopKeys) {
        m_desktopKeys = new DesktopKeysPanel(owner, *keys, this);
        page->addWidget(m_desktopKeys);
        return;
    }
    auto* box = new QGroupBox(QStringLiteral("Keyboard Bindings"), this);
    auto* rows = new QGridLayout;
    // Every action of the table has a row, and the window has a fixed height.
    rows->setVerticalSpacing(0);
    for (HotkeyAction action : HotkeyActions::all()) {
        const int row = int(m_recorders.size());
        auto* label = new QLabel(rowLabel(action), this);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* recorder = new ShortcutRecorder(action, owner, this);
        recorder->button()->setFixedWidth(170);
        rows->addWidget(label, row, 0);
        rows->addWidget(recorder->button(), row, 1, Qt::AlignLeft);
        m_recorders.append(recorder);
    }
    rows->setColumnStretch(1, 1);

    auto* help = new QLabel(
        QStringLiteral("Click a shortcut, then press the new keys. Esc cancels and Delete removes "
                       "the shortcut. Shortcuts need Super or Ctrl (F keys work on their own)."),
        this);
    help->setWordWrap(true);
    auto* reset = new QPushButton(QStringLiteral("Reset to Defaults"), this);
    reset->setObjectName(QStringLiteral("resetShortcutsButton"));
    connect(reset, &QPushButton::clicked, this, &KeyBindingsTab::resetShortcuts);

    auto* boxRows = new QVBoxLayout(box);
    boxRows->addLayout(rows);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(reset, 0, Qt::AlignTop);
    bottom->addWidget(help, 1);
    boxRows->addLayout(bottom);
    page->addWidget(box);
    page->addStretch();
}

void KeyBindingsTab::refresh() {
    if (m_desktopKeys)
        m_desktopKeys->refresh();
    for (ShortcutRecorder* recorder : m_recorders)
        recorder->refresh();
}

void KeyBindingsTab::stopRecording() {
    for (ShortcutRecorder* recorder : m_recorders)
        recorder->stop();
}

void KeyBindingsTab::resetShortcuts() {
    stopRecording();
    Prefs::resetShortcuts();
    const QList<HotkeyAction> failed = m_owner.services().hotkeys->registerAll();
    refresh();
    if (failed.isEmpty())
        return;
    QStringList taken;
    for (HotkeyAction action : failed)
        if (const auto shortcut = Prefs::shortcut(action))
            taken << ShortcutText::of(*shortcut);
    m_owner.showAlert(QStringLiteral("Shortcut unavailable"),
                      QStringLiteral("These shortcuts are already used by another app: ") +
                          taken.join(QStringLiteral(", ")));
}
