#pragma once

#include <cstddef>
#include <optional>

// Where the last block of a raw deflate stream begins and ends, in bits from
// the stream's start: what joining streams into one needs (the block's final
// flag cleared, then an empty stored block to reach a byte boundary).
namespace DeflateEnd {

struct Bits {
    // The block's first bit: its final flag.
    size_t finalBlock = 0;
    // The first bit after its end-of-block code (or its stored bytes).
    size_t end = 0;
};

// Nothing for a stream that is cut short or not deflate.
std::optional<Bits> locate(const unsigned char* data, size_t size);

} // namespace DeflateEnd
