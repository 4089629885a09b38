#include "PartBudget.h"

bool PartBudget::take(size_t bytes) {
    size_t left = m_left.load(std::memory_order_relaxed);
    do {
        if (left < bytes)
            return false;
    } while (!m_left.compare_exchange_weak(left, left - bytes, std::memory_order_relaxed));
    return true;
}
