#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Requests to an S3-compatible store over path-style addresses (ENDPOINT/BUCKET/KEY), signed
// with AWS Signature V4 by libcurl. Payloads are sent unsigned (their hash is not computed):
// TLS or loopback protects them. Each thread keeps one connection cache of its own.
class S3Client {
public:
    struct Reply {
        long status = 0; // 0: no answer (connection refused, time-out)
        std::string body;
        std::string etag;
        int64_t length = -1; // Content-Length, where the answer gave one
        std::string error;   // curl's reason when there was no answer

        bool ok() const { return status >= 200 && status < 300; }
    };

    S3Client(std::string endpoint, std::string region, std::string bucket, std::string accessKey,
             std::string secretKey);

    // `key` is the object's name below the bucket, `query` a query string whose names are in
    // byte order and whose values are encoded (the signer takes it as it is); `range` a Range
    // header value or empty.
    Reply get(const std::string& key, const std::string& query = {},
              const std::string& range = {}) const;
    Reply head(const std::string& key) const;
    Reply put(const std::string& key, const std::string& query, std::string_view body) const;
    Reply post(const std::string& key, const std::string& query, std::string_view body) const;
    Reply remove(const std::string& key, const std::string& query = {}) const;

    // The text of every <tag>…</tag> in `xml`, entities decoded.
    static std::vector<std::string> elements(std::string_view xml, std::string_view tag);
    // Percent-encoding for a query value.
    static std::string encode(std::string_view text);

    std::string location() const { return m_endpoint + "/" + m_bucket; }

private:
    Reply send(const char* method, const std::string& key, const std::string& query,
               std::string_view body, const std::string& range) const;

    std::string m_endpoint;
    std::string m_bucket;
    std::string m_provider;
    std::string m_credentials;
};
