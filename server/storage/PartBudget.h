#pragma once

#include <atomic>
#include <cstddef>

// The bytes that the parts of all uploads in progress to a bucket may hold in memory together.
// A part that gets no more of it goes on in a temporary file.
class PartBudget {
public:
    explicit PartBudget(size_t bytes) : m_left(bytes) {}
    PartBudget(const PartBudget&) = delete;
    PartBudget& operator=(const PartBudget&) = delete;

    // All of `bytes`, or nothing.
    bool take(size_t bytes);
    void give(size_t bytes) { m_left.fetch_add(bytes, std::memory_order_relaxed); }
    size_t left() const { return m_left.load(std::memory_order_relaxed); }

private:
    std::atomic<size_t> m_left;
};
