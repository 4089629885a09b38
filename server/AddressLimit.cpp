#include "AddressLimit.h"

#include "ClientAddress.h"

bool AddressLimit::admits(const std::string& peer) {
    if (m_unlimited.count(peer))
        return true;
    std::lock_guard lock(m_mutex);
    const auto found = m_open.find(ClientAddress::key(peer));
    return found == m_open.end() || found->second < m_perAddress;
}

void AddressLimit::opened(const std::string& peer) {
    if (m_unlimited.count(peer))
        return;
    std::lock_guard lock(m_mutex);
    ++m_open[ClientAddress::key(peer)];
}

void AddressLimit::closed(const std::string& peer) {
    if (m_unlimited.count(peer))
        return;
    std::lock_guard lock(m_mutex);
    const auto found = m_open.find(ClientAddress::key(peer));
    if (found != m_open.end() && --found->second == 0)
        m_open.erase(found);
}
