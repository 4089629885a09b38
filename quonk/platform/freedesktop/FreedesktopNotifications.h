/*
 * Declares a notification sink whose two public calls are coroutines to be awaited, while the
 * user's click or the closing arrives later in a private slot, told apart by notification id.
 */
#pragma once

#include "quonk/core/NotificationSink.h"

// org.freedesktop.Notifications on the session bus.
class FreedesktopNotifications : public NotificationSink {
    Q_OBJECT
public:
    explicit FreedesktopNotifications(QObject* parent = nullptr);

    QCoro::Task<std::optional<QString>> unavailableReason() override;
    QCoro::Task<std::optional<uint>> show(QString title, QString body, bool clickable,
                                          QString buttonLabel) override;

private slots:
    void onActionInvoked(uint id, const QString& action);
    void onClosed(uint id, uint reason);
};
