#include "DraftLedger.h"

#include <algorithm>

DraftLedger::Claim::Claim(DraftLedger& ledger, int64_t accountId, int64_t expected)
    : m_ledger(ledger), m_accountId(accountId), m_expected(expected) {
    std::lock_guard lock(m_ledger.m_mutex);
    m_ledger.m_outstanding += m_expected;
}

DraftLedger::Claim::~Claim() {
    std::lock_guard lock(m_ledger.m_mutex);
    m_ledger.m_outstanding -= std::max<int64_t>(m_expected - m_written, 0);
    const auto found = m_ledger.m_written.find(m_accountId);
    if (found != m_ledger.m_written.end() && (found->second -= m_written) == 0)
        m_ledger.m_written.erase(found);
}

void DraftLedger::Claim::wrote(int64_t bytes) {
    std::lock_guard lock(m_ledger.m_mutex);
    const int64_t announcedLeft = std::max<int64_t>(m_expected - m_written, 0);
    m_ledger.m_outstanding -= std::min(bytes, announcedLeft);
    m_ledger.m_written[m_accountId] += bytes;
    m_written += bytes;
}

int64_t DraftLedger::written(int64_t accountId) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_written.find(accountId);
    return found == m_written.end() ? 0 : found->second;
}

int64_t DraftLedger::outstanding() const {
    std::lock_guard lock(m_mutex);
    return m_outstanding;
}
