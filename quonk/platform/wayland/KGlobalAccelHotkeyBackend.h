#pragma once

#include "quonk/platform/BoundKeys.h"
#include "quonk/platform/HotkeyBackend.h"
#include "quonk/platform/wayland/HotkeyLabels.h"

#include <QDBusMessage>
#include <QSet>
#include <QStringList>

// Global shortcuts through KDE's kglobalaccel on the session bus, where
// Plasma offers no GlobalShortcuts portal. quonk's keys are the defaults; a
// key the user set in System Settings wins, and is what keys() holds. A key
// the user removed there is no conflict: the action just has none.
class KGlobalAccelHotkeyBackend : public HotkeyBackend {
    Q_OBJECT
public:
    static constexpr int unknownKey = -2;
    static constexpr int unlabelled = -3;
    static constexpr int noService = -4;
    // kglobalaccel kept no key because another component holds it.
    static constexpr int taken = 1;

    explicit KGlobalAccelHotkeyBackend(HotkeyLabels labels, QObject* parent = nullptr);

    int grab(quint32 id, Shortcut shortcut) override;
    void release(quint32 id) override;
    BoundKeys& keys() { return m_keys; }

private slots:
    void onPressed(const QString& component, const QString& shortcut, qlonglong timestamp);
    void onChanged(const QDBusMessage& message);

private:
    QStringList actionId(quint32 id) const;
    void listen();
    // Whether no other component holds the key.
    bool available(int key) const;

    HotkeyLabels m_labels;
    QSet<quint32> m_active;
    BoundKeys m_keys;
    bool m_listening = false;
};
