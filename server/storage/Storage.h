#pragma once

#include "ObjectStore.h"

#include <filesystem>
#include <memory>
#include <string>

// The three stores of a server: uploads and their previews by link code, and the published
// build by file name. `file:DIR` keeps them in DIR/files, DIR/thumbs and DIR/release;
// `s3://BUCKET[/PREFIX]` under PREFIX/files/, PREFIX/thumbs/ and PREFIX/release/.
struct Storage {
    struct Options {
        std::string url; // file:DIR or s3://BUCKET[/PREFIX]
        std::string s3Endpoint;
        std::string s3Region;
    };

    std::unique_ptr<ObjectStore> files;
    std::unique_ptr<ObjectStore> thumbs;
    std::unique_ptr<ObjectStore> release;

    // Credentials for S3 come from AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY only. Throws
    // std::runtime_error with a message for the person starting the server.
    static Storage open(const Options& options);
    // Whether `url` has one of the forms above; `reason` says what is wrong otherwise.
    static bool valid(const std::string& url, std::string& reason);
};
