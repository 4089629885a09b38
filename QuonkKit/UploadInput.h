#pragma once

#include "QuonkKit/CustomUploader.h"

#include <optional>

// What one upload through a custom uploader sends.
struct UploadInput {
    CustomUploader::Kind kind = CustomUploader::Kind::Image;
    // Images and files: the file on disk, streamed as it is sent...
    QString path;
    // ...or its bytes, when they are in memory already.
    std::optional<QByteArray> data;
    // The name the host sees; text goes as "text.txt" where a file is needed.
    QString fileName;
    // Text to upload, or the link to shorten.
    QString text;

    bool isFile() const {
        return kind == CustomUploader::Kind::Image || kind == CustomUploader::Kind::File;
    }
};
