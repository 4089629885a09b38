/*
 * Shows the key the desktop binds to each action and, outside reported mode, the command to bind.
 * The constructor builds one row per action and keeps its key label in m_boundKeys; refresh()
 * fills those labels and the sway lines, once at the end of construction and again when the hotkey
 * control reports a change. In GNOME mode a button starts a detached coroutine that asks first,
 * then calls the function in m_keys and shows the outcome. Which extras appear depends on both the
 * mode and whether its function is set.
 */
#include "quonk/settings/DesktopKeysPanel.h"

#include "quonk/core/Detached.h"
#include "quonk/settings/KeyBindingsTab.h"
#include "quonk/settings/SettingsWindowController.h"
#include "quonk/shortcuts/HotkeyCommands.h"
#include "quonk/shortcuts/HotkeyControl.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Holds its own copy of keys, so the function stays available while the question is open. The
// owner is only a pointer and has to outlive the whole dialogue.
QCoro::Task<> confirmAndAdd(SettingsWindowController* owner, DesktopKeys keys) {
    Alert question;
    question.message = QStringLiteral("Add quonk's shortcuts to GNOME?");
    question.informative =
        QStringLiteral("quonk adds its commands, with its keys, to your custom shortcuts in "
                       "Settings › Keyboard. Your own shortcuts stay as they are.");
    // The order matters: the answer is compared with firstButton below, so the confirming button
    // has to stay first.
    question.buttons = {QStringLiteral("Add"), QStringLiteral("Cancel")};
    question.style = Alert::Style::Information;
    const AlertAnswer answer = co_await owner->present(question);
    if (answer.button != AlertAnswer::firstButton)
        co_return;
    // No value means success; a value is the reason, shown to the user as it is.
    if (const std::optional<QString> failure = keys.addToGnome())
        owner->showAlert(QStringLiteral("Shortcuts not added"), *failure);
    else
        owner->showAlert(QStringLiteral("Shortcuts added"),
                         QStringLiteral("quonk's commands are now in Settings › Keyboard › "
                                        "Custom Shortcuts, where you can change their keys."));
}

} // namespace

DesktopKeysPanel::DesktopKeysPanel(SettingsWindowController& owner, DesktopKeys keys,
                                   QWidget* parent)
    : QWidget(parent), m_owner(owner), m_keys(std::move(keys)) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    auto* box = new QGroupBox(QStringLiteral("Keyboard Bindings"), this);
    auto* boxRows = new QVBoxLayout(box);
    // Reads m_keys, since the keys parameter was moved from in the initialiser list.
    const bool reported = m_keys.mode == DesktopKeys::Mode::reported;
    auto* intro = new QLabel(
        reported ? QStringLiteral("The desktop holds quonk's shortcuts: change them in its "
                                  "keyboard shortcut settings, where they are listed under quonk.")
                 : QStringLiteral("This desktop owns its keyboard shortcuts. Give each command "
                                  "below a key in the desktop's keyboard settings."),
        box);
    intro->setWordWrap(true);
    boxRows->addWidget(intro);

    auto* rows = new QGridLayout;
    rows->setVerticalSpacing(4);
    int row = 0;
    for (const HotkeyAction action : HotkeyActions::all()) {
        auto* label = new QLabel(KeyBindingsTab::rowLabel(action), box);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        rows->addWidget(label, row, 0);
        const QString name = HotkeyCommands::actionName(action);
        // The key the desktop binds, then the command its bindings run.
        auto* key = new QLabel(box);
        key->setObjectName(QStringLiteral("desktopKey.") + name);
        key->setTextInteractionFlags(Qt::TextSelectableByMouse);
        rows->addWidget(key, row, 1);
        // The label belongs to the box; the hash only lets refresh() find it by action. Its text
        // stays empty until then.
        m_boundKeys.insert(action, key);
        if (!reported) {
            // A read-only line edit, so the command can be selected and copied but not altered. In
            // reported mode this third column is left out.
            auto* command = new QLineEdit(HotkeyCommands::command(action), box);
            command->setObjectName(QStringLiteral("command.") + name);
            command->setReadOnly(true);
            rows->addWidget(command, row, 2);
        }
        ++row;
    }
    // The last column in use takes the spare width: column 1 in reported mode, column 2 when
    // commands are shown.
    rows->setColumnStretch(reported ? 1 : 2, 1);
    boxRows->addLayout(rows);

    // The function is checked as well as the mode, because calling an empty std::function throws;
    // without it there is no button to reach the call.
    if (m_keys.mode == DesktopKeys::Mode::gnome && m_keys.addToGnome) {
        auto* add = new QPushButton(QStringLiteral("Add to GNOME Shortcuts…"), box);
        add->setObjectName(QStringLiteral("addToGnomeButton"));
        connect(add, &QPushButton::clicked, this, &DesktopKeysPanel::addToGnome);
        boxRows->addWidget(add, 0, Qt::AlignLeft);
    } else if (m_keys.mode == DesktopKeys::Mode::sway && m_keys.swayLine) {
        auto* hint = new QLabel(QStringLiteral("For sway, add these lines to ~/.config/sway/config "
                                               "and reload it:"),
                                box);
        hint->setWordWrap(true);
        boxRows->addWidget(hint);
        // Created only in sway mode with swayLine set, so refresh() can take a non-null
        // m_swayLines as leave to call that function.
        m_swayLines = new QPlainTextEdit(box);
        m_swayLines->setObjectName(QStringLiteral("swayLines"));
        m_swayLines->setReadOnly(true);
        // Keeps each config line on one row, however long it is.
        m_swayLines->setLineWrapMode(QPlainTextEdit::NoWrap);
        boxRows->addWidget(m_swayLines);
    }
    page->addWidget(box);
    page->addStretch();
    if (HotkeyControl* hotkeys = m_owner.services().hotkeys)
        hotkeys->observeBoundKeys(this, [this] { refresh(); });
    // The first fill. It comes last because it needs the labels and, for sway, the text box to
    // exist.
    refresh();
}

void DesktopKeysPanel::refresh() {
    const HotkeyControl* hotkeys = m_owner.services().hotkeys;
    for (auto it = m_boundKeys.cbegin(); it != m_boundKeys.cend(); ++it) {
        // Without a hotkey control, or with no key bound, the text is empty and the label reads
        // None.
        const QString key =
            hotkeys ? hotkeys->boundKey(it.key()).toString(QKeySequence::NativeText) : QString();
        it.value()->setText(key.isEmpty() ? QStringLiteral("None") : key);
    }
    if (m_swayLines) {
        QStringList lines;
        // Goes through the actions in their listed order, not that of the hash, so the lines keep
        // a steady order. An action with an empty line is left out, leaving no blank row.
        for (const HotkeyAction action : HotkeyActions::all()) {
            const QString line = m_keys.swayLine(action);
            if (!line.isEmpty())
                lines << line;
        }
        m_swayLines->setPlainText(lines.join(u'\n'));
    }
}

void DesktopKeysPanel::addToGnome() {
    // The slot returns at once while the question is still open; the coroutine carries on from the
    // user's answer.
    detach(this, "Adding the shortcuts to GNOME", confirmAndAdd(&m_owner, m_keys));
}
