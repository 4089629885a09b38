#include "S3Client.h"

#include <algorithm>
#include <cctype>
#include <curl/curl.h>
#include <memory>
#include <strings.h>

namespace {

// One easy handle per thread: its connection cache keeps the store's connections open between
// requests, and easy handles must not be shared between threads.
CURL* threadHandle() {
    struct Handle {
        CURL* curl = curl_easy_init();
        ~Handle() { curl_easy_cleanup(curl); }
    };
    thread_local Handle handle;
    curl_easy_reset(handle.curl);
    return handle.curl;
}

struct Upload {
    std::string_view rest;
};

size_t readBody(char* buffer, size_t size, size_t count, void* user) {
    auto* upload = static_cast<Upload*>(user);
    const size_t n = std::min(size * count, upload->rest.size());
    std::copy_n(upload->rest.data(), n, buffer);
    upload->rest.remove_prefix(n);
    return n;
}

size_t keepBody(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

size_t keepEtag(char* data, size_t size, size_t count, void* user) {
    const std::string_view line(data, size * count);
    constexpr std::string_view name = "etag:";
    if (line.size() > name.size() && ::strncasecmp(line.data(), name.data(), name.size()) == 0) {
        std::string_view value = line.substr(name.size());
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() &&
               (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
            value.remove_suffix(1);
        *static_cast<std::string*>(user) = std::string(value);
    }
    return size * count;
}

std::string decodeEntities(std::string_view text) {
    static const std::pair<std::string_view, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        bool replaced = false;
        if (text.front() == '&') {
            for (const auto& [entity, c] : entities) {
                if (text.starts_with(entity)) {
                    out += c;
                    text.remove_prefix(entity.size());
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) {
            out += text.front();
            text.remove_prefix(1);
        }
    }
    return out;
}

} // namespace

S3Client::S3Client(std::string endpoint, std::string region, std::string bucket,
                   std::string accessKey, std::string secretKey)
    : m_endpoint(std::move(endpoint)), m_bucket(std::move(bucket)),
      m_provider("aws:amz:" + region + ":s3"),
      m_credentials(std::move(accessKey) + ":" + std::move(secretKey)) {
    while (!m_endpoint.empty() && m_endpoint.back() == '/')
        m_endpoint.pop_back();
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

std::string S3Client::encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::vector<std::string> S3Client::elements(std::string_view xml, std::string_view tag) {
    const std::string open = std::string("<").append(tag).append(">");
    const std::string close = std::string("</").append(tag).append(">");
    std::vector<std::string> found;
    size_t at = 0;
    while ((at = xml.find(open, at)) != std::string_view::npos) {
        const size_t start = at + open.size();
        const size_t end = xml.find(close, start);
        if (end == std::string_view::npos)
            break;
        found.push_back(decodeEntities(xml.substr(start, end - start)));
        at = end + close.size();
    }
    return found;
}

S3Client::Reply S3Client::send(const char* method, const std::string& key, const std::string& query,
                               std::string_view body, const std::string& range) const {
    CURL* curl = threadHandle();
    Reply reply;
    if (!curl) {
        reply.error = "libcurl cannot start";
        return reply;
    }
    std::string url = m_endpoint + "/" + m_bucket + (key.empty() ? "" : "/" + key);
    if (!query.empty())
        url += "?" + query;
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "x-amz-content-sha256: UNSIGNED-PAYLOAD");
    if (!range.empty())
        headers = curl_slist_append(headers, ("Range: " + range).c_str());
    const std::unique_ptr<curl_slist, void (*)(curl_slist*)> owned(headers, curl_slist_free_all);

    Upload upload{body};
    const std::string_view verb(method);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_AWS_SIGV4, m_provider.c_str());
    curl_easy_setopt(curl, CURLOPT_USERPWD, m_credentials.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    // A store that stops sending for half a minute is taken as gone.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 30L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keepBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, keepEtag);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.etag);
    if (verb == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (verb == "PUT") {
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, readBody);
        curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body.size()));
    } else if (verb == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    } else if (verb == "DELETE") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE");
    }
    const CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
        reply.error = curl_easy_strerror(code);
        return reply;
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    reply.length = length;
    return reply;
}

S3Client::Reply S3Client::get(const std::string& key, const std::string& query,
                              const std::string& range) const {
    return send("GET", key, query, {}, range);
}

S3Client::Reply S3Client::head(const std::string& key) const {
    return send("HEAD", key, {}, {}, {});
}

S3Client::Reply S3Client::put(const std::string& key, const std::string& query,
                              std::string_view body) const {
    return send("PUT", key, query, body, {});
}

S3Client::Reply S3Client::post(const std::string& key, const std::string& query,
                               std::string_view body) const {
    return send("POST", key, query, body, {});
}

S3Client::Reply S3Client::remove(const std::string& key, const std::string& query) const {
    return send("DELETE", key, query, {}, {});
}
