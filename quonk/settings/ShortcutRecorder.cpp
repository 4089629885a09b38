#include "quonk/settings/ShortcutRecorder.h"

#include "quonk/core/Prefs.h"
#include "quonk/keys/ShortcutText.h"
#include "quonk/settings/KeyCodes.h"
#include "quonk/settings/SettingsWindowController.h"
#include "quonk/shortcuts/HotkeyControl.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

namespace {

const QString pressSomeKeys = QStringLiteral("Press some keys...");
constexpr Qt::KeyboardModifiers heldMask =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// The modifier a modifier key stands for; none for other keys.
Qt::KeyboardModifiers modifierOfKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
        return Qt::ShiftModifier;
    case Qt::Key_Control:
        return Qt::ControlModifier;
    case Qt::Key_Alt:
        return Qt::AltModifier;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return Qt::MetaModifier;
    default:
        return {};
    }
}

} // namespace

QPointer<ShortcutRecorder> ShortcutRecorder::s_recording;

ShortcutRecorder::ShortcutRecorder(HotkeyAction action, SettingsWindowController& owner,
                                   QWidget* parent)
    : QObject(parent), m_action(action), m_owner(owner), m_button(new QPushButton(parent)) {
    m_button->setObjectName(QStringLiteral("recorder.") + HotkeyActions::rawValue(action));
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_recording)
            stop();
        else
            start();
    });
    refresh();
}

void ShortcutRecorder::start() {
    if (s_recording && s_recording != this)
        s_recording->stop();
    s_recording = this;
    m_recording = true;
    HotkeyControl* hotkeys = m_owner.services().hotkeys;
    hotkeys->setSuspended(true);
    hotkeys->unregisterAll();
    m_button->setText(pressSomeKeys);
    qApp->installEventFilter(this);
}

void ShortcutRecorder::stop() {
    if (!m_recording)
        return;
    qApp->removeEventFilter(this);
    m_recording = false;
    if (s_recording == this)
        s_recording = nullptr;
    HotkeyControl* hotkeys = m_owner.services().hotkeys;
    hotkeys->setSuspended(false);
    hotkeys->registerAll();
    refresh();
}

void ShortcutRecorder::refresh() {
    if (m_recording)
        return;
    const auto shortcut = Prefs::shortcut(m_action);
    m_button->setText(shortcut ? ShortcutText::of(*shortcut) : QStringLiteral("None"));
}

bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // The key comes here as a key press instead of firing a shortcut.
        event->accept();
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        handle(static_cast<QKeyEvent*>(event));
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}

void ShortcutRecorder::handle(QKeyEvent* event) {
    if (event->isAutoRepeat())
        return;
    Qt::KeyboardModifiers held = event->modifiers() & heldMask;
    const Qt::KeyboardModifiers ofKey = modifierOfKey(event->key());
    // The event's own modifiers may not count the key itself yet.
    if (ofKey || event->type() == QEvent::KeyRelease) {
        if (!ofKey)
            return;
        held = event->type() == QEvent::KeyPress ? held | ofKey : held & ~ofKey;
        const QString text = ShortcutText::modifiers(Shortcut::carbonModifiers(held));
        m_button->setText(text.isEmpty() ? pressSomeKeys : text);
        return;
    }
    const auto keyCode = keyCodeForQtKey(event->key());
    if (!held) {
        if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
            apply(std::nullopt);
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            stop();
            return;
        }
    }
    const quint32 mask = Shortcut::carbonModifiers(held);
    const bool commandOrControl = mask & (Shortcut::cmdKey | Shortcut::controlKey);
    if (!keyCode || (!commandOrControl && !Shortcut::functionKeys().contains(*keyCode))) {
        m_owner.beep();
        return;
    }
    apply(Shortcut{*keyCode, mask});
}

void ShortcutRecorder::apply(std::optional<Shortcut> shortcut) {
    const std::optional<Shortcut> previous = Prefs::shortcut(m_action);
    if (!shortcut) {
        Prefs::setShortcut(std::nullopt, m_action);
        stop();
        return;
    }
    for (HotkeyAction other : HotkeyActions::all()) {
        if (other != m_action && Prefs::shortcut(other) == shortcut) {
            stop();
            m_owner.showAlert(QStringLiteral("Shortcut already in use"),
                              ShortcutText::of(*shortcut) +
                                  QStringLiteral(" is already the shortcut for ") +
                                  HotkeyActions::title(other) + QStringLiteral("."));
            return;
        }
    }
    Prefs::setShortcut(shortcut, m_action);
    stop();
    HotkeyControl* hotkeys = m_owner.services().hotkeys;
    if (hotkeys->failedActions().contains(m_action)) {
        Prefs::setShortcut(previous, m_action);
        hotkeys->registerAll();
        refresh();
        m_owner.showAlert(QStringLiteral("Shortcut unavailable"),
                          ShortcutText::of(*shortcut) +
                              QStringLiteral(" is already used by another app, so quonk can't "
                                             "use it."));
    }
}
