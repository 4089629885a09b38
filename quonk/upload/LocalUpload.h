#pragma once

#include <QDateTime>
#include <QString>

// One upload to a custom uploader as the tray lists it: those hosts have no
// history call, so quonk keeps its own.
struct LocalUpload {
    QString id;
    // The custom uploader's name.
    QString destination;
    QString fileName;
    QString url;
    // Empty when the host gave none.
    QString deletionURL;
    QDateTime time;
    // The small picture's file; empty when there is none.
    QString thumbnail;
};
