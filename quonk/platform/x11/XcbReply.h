#pragma once

#include <cstdlib>
#include <memory>

// What xcb hands out (replies, errors, events) is the caller's to free.
template <typename T> using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T> XcbReply<T> owned(T* reply) {
    return XcbReply<T>(reply, &std::free);
}
