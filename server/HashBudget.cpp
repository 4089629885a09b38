#include "HashBudget.h"

#include "RateLimits.h"

namespace {

constexpr int kPerClientAtOnce = 2;
// How long a request may wait for a place while others hash, before it is refused: about one
// hash, as the waiting request blocks its worker thread and every connection that thread serves.
constexpr std::chrono::milliseconds kPatience(150);

} // namespace

HashBudget::HashBudget(RateLimits& rates, int perMinute, int concurrent)
    : m_rates(rates), m_perMinute(perMinute), m_gate(concurrent, kPerClientAtOnce, kPatience) {}

HashGate::Slot HashBudget::admit(const std::string& client, int64_t now) {
    if (!m_rates.take("hash", client, 60.0 / m_perMinute, m_perMinute, now))
        return {};
    return m_gate.enter(client);
}
