#pragma once

#include <QByteArray>
#include <QString>

// What a finished upload to a custom uploader left: the links its host gave
// and, for a picture, the bytes sent, from which a thumbnail can be made.
struct CustomUploadDone {
    QString destination;
    QString fileName;
    // The link as it went to the clipboard (shortened when a shortener is chosen).
    QString url;
    QString thumbnailURL;
    QString deletionURL;
    // Empty unless a picture was sent.
    QByteArray picture;
};
