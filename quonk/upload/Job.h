#pragma once

#include <QByteArray>
#include <QString>

// One queued upload: the bytes and the name the file gets on the service.
struct Job {
    QByteArray data;
    QString fileName;
};
