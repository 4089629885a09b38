#pragma once

#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

// MD5 of a stream of bytes, by OpenSSL: an upload's checksum is computed as it arrives, and
// OpenSSL's is many times faster than QCryptographicHash's.
class Md5 {
public:
    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    void add(std::string_view bytes);
    // The digest in lower-case hex; ends the computation.
    std::string hex();

private:
    evp_md_ctx_st* m_context;
};
