#pragma once

#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

// Open connections per client address, under the keys of ClientAddress (a whole IPv6 /64
// counts as one address). The trusted proxies carry everyone's requests and have no limit.
class AddressLimit {
public:
    AddressLimit(unsigned perAddress, std::set<std::string> unlimited)
        : m_perAddress(perAddress), m_unlimited(std::move(unlimited)) {}

    // Whether a new connection from `peer` (a numeric address) is let in.
    bool admits(const std::string& peer);
    void opened(const std::string& peer);
    void closed(const std::string& peer);

private:
    unsigned m_perAddress;
    std::set<std::string> m_unlimited;
    std::mutex m_mutex;
    std::unordered_map<std::string, unsigned> m_open;
};
