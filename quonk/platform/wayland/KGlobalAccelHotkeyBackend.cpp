#include "quonk/platform/wayland/KGlobalAccelHotkeyBackend.h"

#include "quonk/platform/wayland/KeyTriggers.h"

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
    : HotkeyBackend(parent), m_labels(std::move(labels)) {}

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
    bus.call(defaults);
    // Without NoAutoloading a key the user stored in System Settings wins.
    QDBusMessage present = accelCall(QStringLiteral("setShortcut"));
    present << actionId(id) << QVariant::fromValue(QList<int>{*key}) << setPresent;
    const QDBusReply<QList<int>> held = bus.call(present);
    if (!held.isValid())
        return noService;
    QList<int> keys = held.value();
    keys.removeAll(0);
    if (keys.isEmpty())
        return taken;
    m_reported.insert(id, QKeySequence(keys.first()).toString(QKeySequence::NativeText));
    return 0;
}

void KGlobalAccelHotkeyBackend::release(quint32 id) {
    m_reported.remove(id);
    QDBusMessage inactive = accelCall(QStringLiteral("setInactive"));
    inactive << actionId(id);
    QDBusConnection::sessionBus().call(inactive, QDBus::NoBlock);
}

QString KGlobalAccelHotkeyBackend::reportedKey(quint32 id) const {
    return m_reported.value(id);
}

QStringList KGlobalAccelHotkeyBackend::actionId(quint32 id) const {
    const HotkeyLabel label = m_labels.value(id);
    return {component, label.name, component, label.description};
}

void KGlobalAccelHotkeyBackend::listen() {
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
        if (it->name == shortcut && m_reported.contains(it.key()))
            emit pressed(it.key());
    }
}
