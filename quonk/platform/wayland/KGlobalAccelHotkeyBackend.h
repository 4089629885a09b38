#pragma once

#include "quonk/platform/HotkeyBackend.h"
#include "quonk/platform/wayland/HotkeyLabels.h"

#include <QStringList>

// Global shortcuts through KDE's kglobalaccel on the session bus, where
// Plasma offers no GlobalShortcuts portal. quonk's keys are the defaults; a
// key the user set in System Settings wins, and is what reportedKey() shows.
class KGlobalAccelHotkeyBackend : public HotkeyBackend {
    Q_OBJECT
public:
    static constexpr int unknownKey = -2;
    static constexpr int unlabelled = -3;
    static constexpr int noService = -4;
    // kglobalaccel kept no key: another component holds the combination.
    static constexpr int taken = 1;

    explicit KGlobalAccelHotkeyBackend(HotkeyLabels labels, QObject* parent = nullptr);

    int grab(quint32 id, Shortcut shortcut) override;
    void release(quint32 id) override;
    QString reportedKey(quint32 id) const override;

private slots:
    void onPressed(const QString& component, const QString& shortcut, qlonglong timestamp);

private:
    QStringList actionId(quint32 id) const;
    void listen();

    HotkeyLabels m_labels;
    QHash<quint32, QString> m_reported;
    bool m_listening = false;
};
