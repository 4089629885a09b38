#include "ClientAddress.h"

#include "ForwardedFor.h"

#include <arpa/inet.h>
#include <cstring>

namespace ClientAddress {

std::string key(std::string_view peer) {
    const std::string text(peer);
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return text;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1)
        return text;
    char out[INET6_ADDRSTRLEN] = {};
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::memcpy(&v4, v6.s6_addr + 12, sizeof v4);
        inet_ntop(AF_INET, &v4, out, sizeof out);
        return out;
    }
    std::memset(v6.s6_addr + 8, 0, 8);
    inet_ntop(AF_INET6, &v6, out, sizeof out);
    return std::string(out) + "/64";
}

bool isLoopback(std::string_view peer) {
    const std::string client = key(peer);
    return client.starts_with("127.") || client == "::/64";
}

bool fromTrustedProxy(std::string_view peer, const std::set<std::string>& trustedProxies) {
    return trustedProxies.count(std::string(peer)) || trustedProxies.count(key(peer));
}

std::string of(std::string_view peer, std::string_view forwardedFor,
               const std::set<std::string>& trustedProxies) {
    if (!fromTrustedProxy(peer, trustedProxies))
        return key(peer);
    const auto client = ForwardedFor::lastAddress(forwardedFor);
    return key(client ? *client : peer);
}

} // namespace ClientAddress
