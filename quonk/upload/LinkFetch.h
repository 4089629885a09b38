#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

// A link's body fetched through the one transport (a host's thumbnail, the
// picture of a recent upload): a 2xx reply's body, or why there is none.
struct LinkFetch {
    QByteArray body;
    // Empty when the body is there.
    QString failure;

    static QCoro::Task<LinkFetch> get(QString link, qint64 replyLimit);
};
