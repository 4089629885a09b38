#include "Storage.h"

#include "FileStore.h"
#include "S3Store.h"

#include <cstdlib>
#include <stdexcept>

namespace {

constexpr std::string_view kFile = "file:";
constexpr std::string_view kS3 = "s3://";

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

bool Storage::valid(const std::string& url, std::string& reason) {
    if (url.starts_with(kFile) && url.size() > kFile.size())
        return true;
    if (url.starts_with(kS3)) {
        const std::string rest = url.substr(kS3.size());
        const std::string bucket = rest.substr(0, rest.find('/'));
        const bool ok =
            !bucket.empty() &&
            bucket.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-") == std::string::npos;
        if (ok)
            return true;
        reason = "the bucket of " + url + " is not a bucket name";
        return false;
    }
    reason = "--storage takes file:DIR or s3://BUCKET[/PREFIX]";
    return false;
}

Storage Storage::open(const Options& options) {
    std::string reason;
    if (!valid(options.url, reason))
        throw std::runtime_error(reason);
    Storage storage;
    if (options.url.starts_with(kFile)) {
        const std::filesystem::path dir = options.url.substr(kFile.size());
        storage.files = std::make_unique<FileStore>(dir / "files");
        storage.thumbs = std::make_unique<FileStore>(dir / "thumbs");
        storage.release = std::make_unique<FileStore>(dir / "release");
        return storage;
    }
    const std::string rest = options.url.substr(kS3.size());
    const size_t slash = rest.find('/');
    const std::string bucket = rest.substr(0, slash);
    std::string prefix = slash == std::string::npos ? "" : rest.substr(slash + 1);
    while (!prefix.empty() && prefix.back() == '/')
        prefix.pop_back();
    if (!prefix.empty())
        prefix += '/';
    const std::string accessKey = environment("AWS_ACCESS_KEY_ID");
    const std::string secretKey = environment("AWS_SECRET_ACCESS_KEY");
    if (accessKey.empty() || secretKey.empty())
        throw std::runtime_error(
            "S3 storage needs AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY in the environment");
    const std::string region = options.s3Region.empty() ? "us-east-1" : options.s3Region;
    const std::string endpoint =
        options.s3Endpoint.empty() ? "https://s3." + region + ".amazonaws.com" : options.s3Endpoint;
    auto client = std::make_shared<const S3Client>(endpoint, region, bucket, accessKey, secretKey);
    const auto probe = client->get({}, "list-type=2&max-keys=1&prefix=" + S3Client::encode(prefix));
    if (!probe.ok())
        throw std::runtime_error(
            "cannot reach the bucket at " + client->location() + ": " +
            (probe.status ? "status " + std::to_string(probe.status) +
                                (probe.body.find("SignatureDoesNotMatch") != std::string::npos
                                     ? " (the secret key does not match)"
                                     : "")
                          : probe.error));
    auto budget = std::make_shared<PartBudget>(S3Store::kBufferBudget);
    storage.files = std::make_unique<S3Store>(client, prefix + "files/", budget);
    storage.thumbs = std::make_unique<S3Store>(client, prefix + "thumbs/", budget);
    storage.release = std::make_unique<S3Store>(client, prefix + "release/", budget);
    return storage;
}
