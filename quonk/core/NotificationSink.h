#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

// The desktop's notification service: shows a title and a body, and reports
// what the user did with a notification by its id.
class NotificationSink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The reason notifications cannot be shown, or absent when they can.
    virtual QCoro::Task<std::optional<QString>> unavailableReason() = 0;
    // The id of the shown notification, or absent when it was not delivered.
    // A clickable one offers the default action; a button label adds a
    // button, reported as the action `button`.
    virtual QCoro::Task<std::optional<uint>> show(QString title, QString body, bool clickable,
                                                  QString buttonLabel) = 0;

    static inline const QString button = QStringLiteral("button");

signals:
    void actionInvoked(uint id, QString action);
    void closed(uint id);
};
