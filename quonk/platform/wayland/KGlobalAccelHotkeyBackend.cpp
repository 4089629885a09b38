/*
 * Binds labelled shortcuts through KDE's kglobalaccel service on the session bus and mirrors the
 * keys in effect into m_keys. grab() registers an action, states its default key, then marks it
 * present and learns from the reply which keys it really holds; release() makes it inactive again.
 * Presses and key changes come back as D-Bus signals, which onPressed() and onChanged() match to
 * ids by label name, ignoring ids that are not in m_active.
 */
#include "quonk/platform/wayland/KGlobalAccelHotkeyBackend.h"

#include "quonk/platform/wayland/KeyTriggers.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QKeySequence>

namespace {

const QString service = QStringLiteral("org.kde.kglobalaccel");
const QString component = QStringLiteral("quonk");

// setShortcut's flags: mark the action present; keys are the defaults.
constexpr uint setPresent = 2;
constexpr uint isDefault = 8;

QDBusMessage accelCall(const QString& method) {
    return QDBusMessage::createMethodCall(service, QStringLiteral("/kglobalaccel"),
                                          QStringLiteral("org.kde.KGlobalAccel"), method);
}

} // namespace

KGlobalAccelHotkeyBackend::KGlobalAccelHotkeyBackend(HotkeyLabels labels, QObject* parent)
    : HotkeyBackend(parent), m_labels(std::move(labels)) {
    // A key changed in System Settings.
    QDBusConnection::sessionBus().connect(
        service, QStringLiteral("/kglobalaccel"), QStringLiteral("org.kde.KGlobalAccel"),
        QStringLiteral("yourShortcutsChanged"), this, SLOT(onChanged(QDBusMessage)));
}

// Returns 0 on success, otherwise one of the backend's error values. The calls block until the
// service answers. The id enters m_active only at the end, so a failed first grab emits no
// presses.
int KGlobalAccelHotkeyBackend::grab(quint32 id, Shortcut shortcut) {
    if (!m_labels.contains(id))
        return unlabelled;
    const std::optional<int> key = KeyTriggers::qtKey(shortcut);
    if (!key)
        return unknownKey;
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage registration = accelCall(QStringLiteral("doRegister"));
    registration << actionId(id);
    if (bus.call(registration).type() != QDBusMessage::ReplyMessage)
        return noService;
    // The component's object exists once it has an action.
    listen();
    QDBusMessage defaults = accelCall(QStringLiteral("setShortcut"));
    defaults << actionId(id) << QVariant::fromValue(QList<int>{*key}) << isDefault;
    // This reply is not examined; the one to the setPresent call below decides the outcome.
    bus.call(defaults);
    // Without NoAutoloading a key the user stored in System Settings wins.
    QDBusMessage present = accelCall(QStringLiteral("setShortcut"));
    present << actionId(id) << QVariant::fromValue(QList<int>{*key}) << setPresent;
    const QDBusReply<QList<int>> held = bus.call(present);
    if (!held.isValid())
        return noService;
    QList<int> keys = held.value();
    // Dropping zeros turns [0] into [], so both forms of "no key" take the same path.
    keys.removeAll(0);
    // No key: [0] where another component holds it, [] where the user removed
    // it in System Settings. kglobalaccel files a taken key as none, so once
    // it has restarted both may be []: whether the key is free tells them apart.
    if (keys.isEmpty() && !available(*key))
        return taken;
    // An empty list that gets here means the wanted key is free but the user removed it. The
    // action stays active without a key, so one assigned later still arrives through onChanged().
    m_active.insert(id);
    m_keys.set(m_labels[id].name, keys.isEmpty() ? QKeySequence() : QKeySequence(keys.first()));
    return 0;
}

bool KGlobalAccelHotkeyBackend::available(int key) const {
    QDBusMessage question = accelCall(QStringLiteral("isGlobalShortcutAvailable"));
    question << key << component;
    const QDBusReply<bool> free = QDBusConnection::sessionBus().call(question);
    // A failed call counts as not available, which makes grab() report the key as taken.
    return free.isValid() && free.value();
}

void KGlobalAccelHotkeyBackend::release(quint32 id) {
    // Leaving m_active at once silences presses that arrive before the service has handled
    // setInactive, which is sent without waiting for an answer.
    m_active.remove(id);
    m_keys.set(m_labels.value(id).name, QKeySequence());
    QDBusMessage inactive = accelCall(QStringLiteral("setInactive"));
    inactive << actionId(id);
    QDBusConnection::sessionBus().call(inactive, QDBus::NoBlock);
}

QStringList KGlobalAccelHotkeyBackend::actionId(quint32 id) const {
    const HotkeyLabel label = m_labels.value(id);
    // The order is fixed by the service: component and action names, which identify the shortcut,
    // then the display texts of both. onChanged() reads the first two back by position.
    return {component, label.name, component, label.description};
}

void KGlobalAccelHotkeyBackend::listen() {
    // A second connection would deliver each press twice. The flag takes the result of connect(),
    // so a failed attempt is repeated at the next grab().
    if (m_listening)
        return;
    m_listening = QDBusConnection::sessionBus().connect(
        service, QStringLiteral("/component/") + component,
        QStringLiteral("org.kde.kglobalaccel.Component"), QStringLiteral("globalShortcutPressed"),
        this, SLOT(onPressed(QString, QString, qlonglong)));
}

void KGlobalAccelHotkeyBackend::onPressed(const QString& pressedComponent, const QString& shortcut,
                                          qlonglong) {
    if (pressedComponent != component)
        return;
    for (auto it = m_labels.cbegin(); it != m_labels.cend(); ++it) {
        if (it->name == shortcut && m_active.contains(it.key()))
            emit pressed(it.key());
    }
}

void KGlobalAccelHotkeyBackend::onChanged(const QDBusMessage& message) {
    // yourShortcutsChanged(as actionId, a(ai) keys): each key a sequence of up to four.
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2)
        return;
    const QStringList actionId = arguments[0].toStringList();
    if (actionId.size() < 2 || actionId[0] != component)
        return;
    for (auto it = m_labels.cbegin(); it != m_labels.cend(); ++it) {
        if (it->name != actionId[1] || !m_active.contains(it.key()))
            continue;
        // The const matters: beginStructure() also has a non-const overload, which writes instead
        // of reading.
        const QDBusArgument sequences = arguments[1].value<QDBusArgument>();
        QKeySequence first;
        sequences.beginArray();
        while (!sequences.atEnd()) {
            QList<int> keys;
            sequences.beginStructure();
            sequences >> keys;
            sequences.endStructure();
            keys.removeAll(0);
            // Only the first sequence with a key is shown, but the loop reads on to reach the
            // array's end. value() gives 0 past the end, so [K] becomes QKeySequence(K, 0, 0, 0).
            // If no sequence has a key, `first` stays empty and clears the one shown.
            if (first.isEmpty() && !keys.isEmpty())
                first = QKeySequence(keys.value(0), keys.value(1), keys.value(2), keys.value(3));
        }
        sequences.endArray();
        m_keys.set(it->name, first);
    }
}
