#pragma once

#include "quonk/platform/HotkeyBackend.h"
#include "quonk/platform/wayland/HotkeyLabels.h"

#include <QCoroTask>
#include <QDBusMessage>
#include <QVariantMap>

// Global shortcuts through the desktop's GlobalShortcuts portal. The portal
// takes the whole set in one session, so grab() and release() only collect
// and the set goes to the portal from the event loop. Plasma 5.27 binds the
// shortcuts passed to CreateSession (BindShortcuts only opens its settings),
// and keeps keys the user changed there for the same session token.
class PortalHotkeyBackend : public HotkeyBackend {
    Q_OBJECT
public:
    static constexpr int unknownKey = -2;
    static constexpr int unlabelled = -3;

    explicit PortalHotkeyBackend(HotkeyLabels labels, QObject* parent = nullptr);
    ~PortalHotkeyBackend() override;

    int grab(quint32 id, Shortcut shortcut) override;
    void release(quint32 id) override;
    QString reportedKey(quint32 id) const override;

private slots:
    void onActivated(const QDBusMessage& message);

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
    QString requestPath(const QString& token) const;

    HotkeyLabels m_labels;
    QHash<quint32, QString> m_wanted;
    QHash<quint32, QString> m_reported;
    QString m_session;
    bool m_commitPending = false;
    quint64 m_generation = 0;
    quint64 m_tokens = 0;
};
