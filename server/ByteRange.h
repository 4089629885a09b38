#pragma once

#include <cstdint>
#include <string_view>

// What a Range header asks of a file of `size` bytes. One range is served; several, or a
// header that does not parse, get the whole file, which HTTP allows.
struct ByteRange {
    enum class Kind { Whole, Part, Unsatisfiable };

    Kind kind = Kind::Whole;
    uint64_t offset = 0;
    uint64_t length = 0; // always within the file

    static ByteRange choose(std::string_view header, uint64_t size);
};
