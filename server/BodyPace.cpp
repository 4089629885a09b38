#include "BodyPace.h"

#include <algorithm>

namespace BodyPace {

bool tooSlow(uint64_t bytes, int64_t elapsedMs) {
    const int64_t due = elapsedMs - kGraceMs;
    return due > 0 && bytes * 1000 < kMinimumRate * static_cast<uint64_t>(due);
}

double rate(uint64_t bytes, int64_t elapsedMs) {
    return static_cast<double>(bytes) * 1000.0 /
           static_cast<double>(std::max<int64_t>(elapsedMs, 1));
}

} // namespace BodyPace
