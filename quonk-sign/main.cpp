// quonk-sign: makes the key pair and the detached signatures of update archives.
//
//   quonk-sign keygen SECRET_KEY_FILE   writes a new secret key (mode 0600, never
//                                       overwritten) and prints the public key in hex
//   quonk-sign sign SECRET_KEY_FILE ARCHIVE
//                                       writes ARCHIVE.sig: 64 bytes, Ed25519 over the
//                                       archive's SHA-512 (libsodium's multi-part form)
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sodium.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string toHex(const unsigned char* bytes, size_t size) {
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes, size);
    hex.pop_back();
    return hex;
}

int keygen(const std::string& secretPath) {
    unsigned char seed[crypto_sign_SEEDBYTES];
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    randombytes_buf(seed, sizeof seed);
    crypto_sign_seed_keypair(pk, sk, seed);
    const std::string text = toHex(seed, sizeof seed) + "\n";
    sodium_memzero(seed, sizeof seed);
    sodium_memzero(sk, sizeof sk);
    const int fd = open(secretPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror(secretPath.c_str());
        return 1;
    }
    const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (close(fd) != 0 || !written) {
        std::cerr << "cannot write " << secretPath << '\n';
        return 1;
    }
    std::cout << toHex(pk, sizeof pk) << '\n';
    return 0;
}

bool readSecretKey(const std::string& path, unsigned char (&sk)[crypto_sign_SECRETKEYBYTES]) {
    std::ifstream in(path);
    std::string hex;
    unsigned char seed[crypto_sign_SEEDBYTES];
    size_t length = 0;
    if (!(in >> hex) || hex.size() != 2 * sizeof seed ||
        sodium_hex2bin(seed, sizeof seed, hex.data(), hex.size(), nullptr, &length, nullptr) != 0 ||
        length != sizeof seed) {
        return false;
    }
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    crypto_sign_seed_keypair(pk, sk, seed);
    sodium_memzero(seed, sizeof seed);
    return true;
}

int sign(const std::string& secretPath, const std::string& archivePath) {
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    if (!readSecretKey(secretPath, sk)) {
        std::cerr << secretPath << " holds no secret key\n";
        return 1;
    }
    std::ifstream archive(archivePath, std::ios::binary);
    if (!archive) {
        std::cerr << "cannot read " << archivePath << '\n';
        return 1;
    }
    crypto_sign_state state;
    crypto_sign_init(&state);
    std::vector<char> chunk(64 * 1024);
    while (archive) {
        archive.read(chunk.data(), std::streamsize(chunk.size()));
        crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(chunk.data()),
                           static_cast<unsigned long long>(archive.gcount()));
    }
    if (!archive.eof()) {
        std::cerr << "cannot read " << archivePath << '\n';
        return 1;
    }
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_final_create(&state, signature, nullptr, sk);
    sodium_memzero(sk, sizeof sk);
    const std::string signaturePath = archivePath + ".sig";
    std::ofstream out(signaturePath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(signature), sizeof signature);
    out.close();
    if (!out) {
        std::cerr << "cannot write " << signaturePath << '\n';
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0) {
        std::cerr << "libsodium cannot start\n";
        return 1;
    }
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "keygen")
        return keygen(args[1]);
    if (args.size() == 3 && args[0] == "sign")
        return sign(args[1], args[2]);
    std::cerr << "usage: quonk-sign keygen SECRET_KEY_FILE\n"
                 "       quonk-sign sign SECRET_KEY_FILE ARCHIVE\n";
    return 2;
}
