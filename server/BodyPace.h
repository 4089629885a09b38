#pragma once

#include <cstdint>

// The least a request body must keep up, checked as it arrives rather than from the length it
// announces: after a grace for a slow start, an average of kMinimumRate since its first byte
// was due. A trickle is cut within seconds, whatever length it claims.
namespace BodyPace {

constexpr int64_t kGraceMs = 10000;
constexpr uint64_t kMinimumRate = 16 * 1024; // bytes per second

// Whether `bytes` received in `elapsedMs` fall short.
bool tooSlow(uint64_t bytes, int64_t elapsedMs);
// Bytes per second so far, to tell the slowest bodies apart.
double rate(uint64_t bytes, int64_t elapsedMs);

} // namespace BodyPace
