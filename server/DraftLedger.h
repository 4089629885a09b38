#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

// The bytes of uploads still arriving: what each account's drafts have written, and what all
// drafts announced but not written yet. Quota and disk reserve count them on every write, so
// parallel uploads (or one that announces nothing) cannot overshoot together.
class DraftLedger {
public:
    // One draft's share, given back when destroyed.
    class Claim {
    public:
        Claim(DraftLedger& ledger, int64_t accountId, int64_t expected);
        ~Claim();
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;

        void wrote(int64_t bytes);

    private:
        DraftLedger& m_ledger;
        int64_t m_accountId;
        int64_t m_expected;
        int64_t m_written = 0;
    };

    // Bytes the account's drafts have written so far.
    int64_t written(int64_t accountId) const;
    // Bytes all drafts announced and have not written yet.
    int64_t outstanding() const;

private:
    mutable std::mutex m_mutex;
    std::unordered_map<int64_t, int64_t> m_written;
    int64_t m_outstanding = 0;
};
