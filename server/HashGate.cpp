#include "HashGate.h"

HashGate::Slot& HashGate::Slot::operator=(Slot&& other) noexcept {
    if (this != &other) {
        if (m_gate)
            m_gate->leave(m_client);
        m_gate = std::exchange(other.m_gate, nullptr);
        m_client = std::move(other.m_client);
    }
    return *this;
}

HashGate::Slot::~Slot() {
    if (m_gate)
        m_gate->leave(m_client);
}

HashGate::Slot HashGate::enter(const std::string& client) {
    std::unique_lock lock(m_mutex);
    int& mine = m_byClient[client];
    if (mine >= m_perClient)
        return {};
    // Counted before waiting, so that one client cannot queue more than its share either.
    ++mine;
    if (!m_freed.wait_for(lock, m_patience, [this] { return m_running < m_total; })) {
        forget(client);
        return {};
    }
    ++m_running;
    return Slot(this, client);
}

void HashGate::leave(const std::string& client) {
    {
        std::lock_guard lock(m_mutex);
        --m_running;
        forget(client);
    }
    m_freed.notify_one();
}

void HashGate::forget(const std::string& client) {
    const auto found = m_byClient.find(client);
    if (found != m_byClient.end() && --found->second <= 0)
        m_byClient.erase(found);
}
