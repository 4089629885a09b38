#pragma once

#include "QuonkKit/CancelToken.h"
#include "QuonkKit/CustomUploadResult.h"
#include "QuonkKit/CustomUploader.h"
#include "QuonkKit/UploadInput.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <functional>

// Uploads through a custom uploader with the one transport. A small value,
// like QuonkClient: each call works on its own copy.
//
// Calls throw CustomUploaderError (the host's status and a short piece of its
// reply, a reply without a link, a field that cannot be filled in) or
// TransportError (the network's own failures, cancellation included).
class CustomUploaderClient {
public:
    using Progress = std::function<void(double)>;

    CustomUploaderClient(CustomUploader uploader, QString userAgent);

    CustomUploader uploader;
    QString userAgent;
    double timeout = 30.0;
    double deadline = 120.0;

    // `answers` holds the answers to uploader.questions() by their keys.
    QCoro::Task<CustomUploadResult> upload(UploadInput input, QHash<QString, QString> answers = {},
                                           Progress progress = {},
                                           QPointer<CancelToken> cancel = {}) const;

    // Calls a deletion link the host gave (GET, as a browser would open it:
    // the file format names no method for it). Returns the start of the
    // host's answer; quotes of it never hold the link's token or the values
    // of the uploader's fields.
    QCoro::Task<QString> deleteUpload(QString deletionURL) const;
};
