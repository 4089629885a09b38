#pragma once

#include "quonk/core/NotificationSink.h"

#include <QList>

// Keeps what it was asked to show; ids count up from 1.
class RecordingNotificationSink : public NotificationSink {
    Q_OBJECT
public:
    struct Shown {
        uint id;
        QString title;
        QString body;
        bool clickable;
        QString buttonLabel;
    };

    QCoro::Task<std::optional<QString>> unavailableReason() override { co_return unavailable; }
    QCoro::Task<std::optional<uint>> show(QString title, QString body, bool clickable,
                                          QString buttonLabel) override {
        shown.append({++lastId, title, body, clickable, buttonLabel});
        co_return lastId;
    }

    // The user clicks (action "default") or picks another action.
    void invoke(uint id, const QString& action) { emit actionInvoked(id, action); }
    void close(uint id) { emit closed(id); }

    std::optional<QString> unavailable;
    QList<Shown> shown;
    uint lastId = 0;
};
