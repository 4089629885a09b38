/*
 * Streams bytes into one OpenSSL digest context, owned by the object from constructor to
 * destructor, and finally turns the digest into text.
 */
#include "Md5.h"

#include <openssl/evp.h>
#include <stdexcept>

Md5::Md5() : m_context(EVP_MD_CTX_new()) {
    if (!m_context || EVP_DigestInit_ex(m_context, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("OpenSSL cannot compute MD5");
}

Md5::~Md5() {
    EVP_MD_CTX_free(m_context);
}

void Md5::add(std::string_view bytes) {
    EVP_DigestUpdate(m_context, bytes.data(), bytes.size());
}

std::string Md5::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context, digest, &length);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High four bits first: the byte 0x3f adds "3" then "f", so MD5's 16 bytes give 32
        // characters.
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 15];
    }
    return text;
}
