#pragma once

#include <QString>

struct CustomUploader;
struct CustomUploadRequest;
struct HttpResponse;

// The links a custom uploader's host gave for one upload; thumbnail and
// deletion links are empty where the host gave none.
struct CustomUploadResult {
    QString url;
    QString thumbnailURL;
    QString deletionURL;

    // The links a host gives in a 2xx reply, read as the uploader says.
    // Throws CustomUploaderError: the host's status and the start of its
    // reply (or its ErrorMessage) outside 2xx; NoLink when URL finds nothing
    // or no http or https address. A missing URL field takes the whole reply.
    static CustomUploadResult read(const CustomUploader& uploader,
                                   const CustomUploadRequest& request,
                                   const HttpResponse& response);
};
