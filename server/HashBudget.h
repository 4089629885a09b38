#pragma once

#include "HashGate.h"

#include <cstdint>
#include <string>

class RateLimits;

// The password hashing an anonymous client may cause (log in, register, reset): a rate per
// client address, shared through the database, and a place in this process's HashGate.
class HashBudget {
public:
    HashBudget(RateLimits& rates, int perMinute, int concurrent);

    // An empty slot when `client` is over its rate or no place is free: the caller answers
    // as refused without hashing. Throws DatabaseError when the work cannot be recorded.
    HashGate::Slot admit(const std::string& client, int64_t now);

private:
    RateLimits& m_rates;
    const int m_perMinute;
    HashGate m_gate;
};
