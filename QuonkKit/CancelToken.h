#pragma once

#include <QObject>

// Lets the owner of an upload stop its transfer from outside the awaiting
// coroutine. A token is cancelled once; the transfer then ends with the
// transport's cancellation error.
class CancelToken : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void cancel();
    bool isCancelled() const { return m_cancelled; }

signals:
    void cancelled();

private:
    bool m_cancelled = false;
};
