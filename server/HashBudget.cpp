#include "HashBudget.h"

#include "RateLimits.h"

namespace {

constexpr int kPerClientAtOnce = 2;
// How long a request may wait for a place while others hash, before it is refused.
constexpr std::chrono::seconds kPatience(10);

} // namespace

HashBudget::HashBudget(RateLimits& rates, int perMinute, int concurrent)
    : m_rates(rates), m_perMinute(perMinute), m_gate(concurrent, kPerClientAtOnce, kPatience) {}

HashGate::Slot HashBudget::admit(const std::string& client, int64_t now) {
    if (!m_rates.take("hash", client, 60.0 / m_perMinute, m_perMinute, now))
        return {};
    return m_gate.enter(client);
}
