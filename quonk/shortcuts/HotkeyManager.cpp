#include "quonk/shortcuts/HotkeyManager.h"

#include "quonk/core/Log.h"
#include "quonk/core/Notifier.h"
#include "quonk/core/Prefs.h"
#include "quonk/keys/ShortcutText.h"
#include "quonk/platform/BoundKeys.h"
#include "quonk/platform/HotkeyBackend.h"
#include "quonk/shortcuts/HotkeyCommands.h"

#include <QStringList>
#include <QTimer>

HotkeyManager& HotkeyManager::shared() {
    static HotkeyManager manager;
    return manager;
}

void HotkeyManager::setUp(Setup setup) {
    HotkeyBackend* backend = setup.backend;
    if (m_backend != backend) {
        // Must run before m_backend changes, since the grabs have to be released by the backend
        // that made them.
        unregisterAll();
        if (m_backend)
            disconnect(m_backend, nullptr, this, nullptr);
        // Lets the next start() connect to the new backend.
        m_started = false;
    }
    m_backend = backend;
    if (m_boundKeys != setup.boundKeys) {
        if (m_boundKeys)
            disconnect(m_boundKeys, nullptr, this, nullptr);
        m_boundKeys = setup.boundKeys;
        if (m_boundKeys)
            connect(m_boundKeys, &BoundKeys::changed, this, &HotkeyManager::boundKeysChanged);
        // Observers must read their keys again, as boundKey() now answers from another source or
        // from none.
        emit boundKeysChanged();
    }
}

QList<HotkeyAction> HotkeyManager::start() {
    if (!m_started && m_backend) {
        connect(m_backend, &HotkeyBackend::pressed, this, &HotkeyManager::onPressed);
        connect(m_backend, &HotkeyBackend::refused, this, &HotkeyManager::onRefused);
        // Queued: the backend may report it from inside a grab; a burst of
        // changes grabs once.
        connect(m_backend, &HotkeyBackend::keyboardChanged, this, [this] {
            if (m_regrabPending)
                return;
            // Three changes in a row queue one regrab: the second and third find the flag set.
            m_regrabPending = true;
            QTimer::singleShot(0, this, [this] {
                // Cleared before the grabs, so that a change reported during them queues another
                // round.
                m_regrabPending = false;
                registerAll();
            });
        });
        m_started = true;
    }
    return registerAll();
}

QList<HotkeyAction> HotkeyManager::startAndReport() {
    const QList<HotkeyAction> failed = start();
    const QString text = conflictText(failed);
    // Empty when nothing was refused, and then no notification appears.
    if (!text.isEmpty())
        Notifier::shared().show(QStringLiteral("quonk shortcut conflict"), text);
    return failed;
}

QList<HotkeyAction> HotkeyManager::registerAll() {
    unregisterAll();
    if (m_suspended || !m_backend)
        return {};
    QList<HotkeyAction> failed;
    for (const HotkeyAction action : HotkeyActions::all()) {
        const std::optional<Shortcut> shortcut = Prefs::shortcut(action);
        if (!shortcut)
            continue;
        const int status = m_backend->grab(id(action), *shortcut);
        if (status == 0) {
            m_registered.insert(action);
            continue;
        }
        qCCritical(logger, "Couldn't register %s for %s (%d)",
                   qUtf8Printable(ShortcutText::of(*shortcut)),
                   qUtf8Printable(HotkeyActions::rawValue(action)), status);
        failed.append(action);
    }
    m_failed = QSet<HotkeyAction>(failed.cbegin(), failed.cend());
    return failed;
}

void HotkeyManager::unregisterAll() {
    // m_backend can't be null here when the set has entries: only a successful grab adds one, and
    // setUp() empties the set before it changes the backend.
    for (const HotkeyAction action : std::as_const(m_registered))
        m_backend->release(id(action));
    m_registered.clear();
}

quint32 HotkeyManager::id(HotkeyAction action) {
    // The first action gets 1. An action not in the list has index -1, which wraps to 0, an id
    // that onPressed() and onRefused() ignore.
    return quint32(HotkeyActions::all().indexOf(action)) + 1;
}

QString HotkeyManager::conflictText(const QList<HotkeyAction>& failed) {
    QStringList shortcuts;
    for (const HotkeyAction action : failed) {
        if (const std::optional<Shortcut> shortcut = Prefs::shortcut(action))
            shortcuts.append(ShortcutText::of(*shortcut));
    }
    if (shortcuts.isEmpty())
        return {};
    return QStringLiteral("These shortcuts are already used by another program: ") +
           shortcuts.join(QStringLiteral(", "));
}

QString HotkeyManager::refusedText(const QList<HotkeyAction>& refused) {
    QStringList shortcuts;
    for (const HotkeyAction action : refused) {
        if (const std::optional<Shortcut> shortcut = Prefs::shortcut(action))
            shortcuts.append(ShortcutText::of(*shortcut));
    }
    if (shortcuts.isEmpty())
        return {};
    return QStringLiteral("The desktop did not accept these shortcuts: ") +
           shortcuts.join(QStringLiteral(", ")) +
           QStringLiteral(". Set them in the desktop's keyboard settings.");
}

QKeySequence HotkeyManager::boundKey(HotkeyAction action) const {
    // The desktop's keys are filed under names such as "capture-area", not under the numeric ids.
    return m_boundKeys ? m_boundKeys->key(HotkeyCommands::actionName(action)) : QKeySequence();
}

void HotkeyManager::observeBoundKeys(QObject* context, std::function<void()> changed) {
    // With `context` as the receiver, Qt drops the connection when it is destroyed.
    connect(this, &HotkeyManager::boundKeysChanged, context, std::move(changed));
}

void HotkeyManager::onRefused(const QList<quint32>& ids) {
    const QList<HotkeyAction>& actions = HotkeyActions::all();
    QList<HotkeyAction> refused;
    for (const quint32 refusedId : ids) {
        if (refusedId < 1 || refusedId > quint32(actions.size()))
            continue;
        const HotkeyAction action = actions.at(int(refusedId) - 1);
        // The desktop has turned this key down, so unregisterAll() must not release it later.
        m_registered.remove(action);
        m_failed.insert(action);
        refused.append(action);
    }
    const QString text = refusedText(refused);
    if (!text.isEmpty())
        Notifier::shared().show(QStringLiteral("quonk shortcut conflict"), text);
}

void HotkeyManager::onPressed(quint32 id) {
    const QList<HotkeyAction>& actions = HotkeyActions::all();
    if (id < 1 || id > quint32(actions.size()))
        return;
    // Reverses id(): 1 is the entry at index 0.
    const HotkeyAction action = actions.at(int(id) - 1);
    // The action runs after the backend has finished with the event.
    QTimer::singleShot(0, this, [this, action] { emit actionPressed(action); });
}
