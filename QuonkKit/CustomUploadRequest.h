#pragma once

#include "QuonkKit/CustomUploader.h"
#include "QuonkKit/HttpRequest.h"
#include "QuonkKit/UploadInput.h"
#include "QuonkKit/UploaderSyntax.h"

// The request a custom uploader makes for one upload, with what its reply is
// read against.
struct CustomUploadRequest {
    HttpRequest request;
    // The placeholders' values for reading the reply ({filename}, answers).
    SyntaxContext context;
    // Values of the uploader's parameters, headers, arguments and answers:
    // never quoted in an error text.
    QStringList secrets;

    // Throws CustomUploaderError (Unusable) when a field cannot be filled in,
    // or the address is not http or https.
    static CustomUploadRequest build(const CustomUploader& uploader, const UploadInput& input,
                                     const QHash<QString, QString>& answers,
                                     const QString& userAgent);
};
