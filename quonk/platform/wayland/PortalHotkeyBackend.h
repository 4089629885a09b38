#pragma once

#include "quonk/platform/BoundKeys.h"
#include "quonk/platform/HotkeyBackend.h"
#include "quonk/platform/wayland/HotkeyLabels.h"

#include <QCoroTask>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QVariantMap>

// Global shortcuts through the desktop's GlobalShortcuts portal. The portal
// takes the whole set in one session, so grab() and release() only collect
// and the set goes to the portal from the event loop. Plasma 5.27 binds the
// shortcuts passed to CreateSession (BindShortcuts only opens its settings),
// and keeps keys the user changed there for the same session token. keys()
// holds the keys the portal lists and follows its changes.
class PortalHotkeyBackend : public HotkeyBackend {
    Q_OBJECT
public:
    static constexpr int unknownKey = -2;
    static constexpr int unlabelled = -3;

    explicit PortalHotkeyBackend(HotkeyLabels labels, QObject* parent = nullptr);
    ~PortalHotkeyBackend() override;

    int grab(quint32 id, Shortcut shortcut) override;
    void release(quint32 id) override;
    BoundKeys& keys() { return m_keys; }

private slots:
    void onActivated(const QDBusMessage& message);
    void onShortcutsChanged(const QDBusMessage& message);

private:
    struct Answer {
        uint response = 2;
        QVariantMap results;
    };

    void scheduleCommit();
    QCoro::Task<> commit();
    QCoro::Task<Answer> request(QString method, QVariantList arguments, QVariantMap options);
    void closeSession();
    // Trigger descriptions by id of what a reply lists.
    QHash<quint32, QString> listed(const QVariantMap& results) const;
    QHash<quint32, QString> listed(const QDBusArgument& shortcuts) const;
    // m_reported as keys().
    void publish();
    QString requestPath(const QString& token) const;

    HotkeyLabels m_labels;
    QHash<quint32, QString> m_wanted;
    // The trigger description of each shortcut the portal lists.
    QHash<quint32, QString> m_reported;
    BoundKeys m_keys;
    QString m_session;
    bool m_commitPending = false;
    quint64 m_generation = 0;
    quint64 m_tokens = 0;
};
