/*
 * Finds where the last block of a raw deflate stream begins and ends, in bits, without producing
 * the decompressed data. locate() goes from block to block, because a block's end is known only
 * once its codes have been walked. Stored blocks are jumped over by their length; for the others
 * the Huffman tables are built first and skipSymbols() then steps through the symbols. One
 * BitReader carries the position through all of it, and one set of tables is refilled for each
 * block. Malformed or truncated data gives no result.
 */
#include "quonk/platform/DeflateEnd.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace DeflateEnd {

namespace {

constexpr int maxCodeLength = 15;

// Least significant bit first, as deflate packs them; reads past the end
// give zeros, and the caller checks the position against the size.
class BitReader {
public:
    BitReader(const unsigned char* data, size_t size) : m_data(data), m_size(size) {}

    size_t position() const { return m_position; }
    // A position exactly at the end is fine: every bit was used and none invented.
    bool overran() const { return m_position > m_size * 8; }

    uint32_t peek(int count) const {
        const size_t byte = m_position / 8;
        uint64_t word = 0;
        if (byte + 8 <= m_size)
            std::memcpy(&word, m_data + byte, 8);
        else if (byte < m_size)
            std::memcpy(&word, m_data + byte, m_size - byte);
        // Up to 7 bits of the first byte are already used, so the shift leaves ample room in the
        // 64-bit word for the at most 15 bits asked for here.
        return uint32_t(word >> (m_position % 8)) & ((1u << count) - 1);
    }
    void skip(size_t count) { m_position += count; }
    uint32_t take(int count) {
        const uint32_t value = peek(count);
        m_position += size_t(count);
        return value;
    }
    // Position 3 moves to 8, while 8 stays at 8.
    void toByteBoundary() { m_position = (m_position + 7) / 8 * 8; }

private:
    const unsigned char* m_data;
    size_t m_size;
    size_t m_position = 0;
};

// A canonical Huffman code looked up in one step: indexed by the next
// `bits` bits of the stream, each entry holds symbol << 4 | code length
// (length 0: no code there).
struct Code {
    std::array<uint16_t, 1 << maxCodeLength> table{};
    int bits = 1;

    bool build(const uint8_t* lengths, int symbols) {
        std::array<int, maxCodeLength + 1> count{};
        // At least 1 even when no symbol has a code; the table then has two empty entries and
        // decode() returns -1.
        bits = 1;
        for (int i = 0; i < symbols; ++i) {
            ++count[lengths[i]];
            if (lengths[i] > bits)
                bits = lengths[i];
        }
        count[0] = 0;
        std::array<uint32_t, maxCodeLength + 2> next{};
        // Counts the codes still free at each length. Below zero, more codes are claimed than
        // exist and table entries would collide; a set that leaves codes unused is accepted.
        int left = 1;
        for (int length = 1; length <= maxCodeLength; ++length) {
            left = left * 2 - count[length];
            if (left < 0)
                return false;
            // First code of the next length. Lengths 2, 1, 3, 3 for symbols 0 to 3 give first
            // codes 0, 10 and 110 in binary, so the symbols get 10, 0, 110 and 111.
            next[length + 1] = (next[length] + uint32_t(count[length])) << 1;
        }
        // Clears what an earlier block left; entries beyond this range are out of reach because
        // decode() peeks only `bits` bits.
        std::fill_n(table.begin(), 1 << bits, uint16_t(0));
        for (int symbol = 0; symbol < symbols; ++symbol) {
            const int length = lengths[symbol];
            if (length == 0)
                continue;
            // Codes go into the stream most significant bit first.
            const uint32_t code = next[length]++;
            uint32_t reversed = 0;
            for (int i = 0; i < length; ++i)
                reversed |= ((code >> i) & 1u) << (length - 1 - i);
            // The bits after a short code can be anything, so each index that ends in the code
            // gets the entry. With 3 bits, code 10 reversed is 01 and fills indexes 1 and 5.
            for (uint32_t index = reversed; index < (1u << bits); index += 1u << length)
                table[index] = uint16_t(symbol << 4 | length);
        }
        return true;
    }

    // -1 where the stream holds no code of this table.
    int decode(BitReader& reader) const {
        const uint16_t entry = table[reader.peek(bits)];
        if ((entry & 15) == 0)
            return -1;
        // The lookup may have peeked into the following code, so only this code's own length is
        // used up.
        reader.skip(entry & 15);
        return entry >> 4;
    }
};

constexpr std::array<uint8_t, 29> lengthExtra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint8_t, 30> distanceExtra{0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

struct Codes {
    Code literals;
    Code distances;
    // The code of a dynamic block's code lengths.
    Code lengths;
};

// Builds the tables for blocks that carry none. The 30 distance codes of 5 bits leave two of the
// 32 patterns empty, which decode() reports as -1.
bool buildFixed(Codes& codes) {
    std::array<uint8_t, 288> literals{};
    std::fill(literals.begin(), literals.begin() + 144, 8);
    std::fill(literals.begin() + 144, literals.begin() + 256, 9);
    std::fill(literals.begin() + 256, literals.begin() + 280, 7);
    std::fill(literals.begin() + 280, literals.end(), 8);
    std::array<uint8_t, 30> distances{};
    distances.fill(5);
    return codes.literals.build(literals.data(), 288) &&
           codes.distances.build(distances.data(), 30);
}

bool readDynamic(BitReader& reader, Codes& codes) {
    const int literalCount = int(reader.take(5)) + 257;
    const int distanceCount = int(reader.take(5)) + 1;
    const int lengthCodeCount = int(reader.take(4)) + 4;
    static constexpr std::array<uint8_t, 19> order{16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                   11, 4,  12, 3, 13, 2, 14, 1, 15};
    std::array<uint8_t, 19> lengthCodeLengths{};
    // Lengths that are not sent stay 0, meaning that the symbol has no code.
    for (int i = 0; i < lengthCodeCount; ++i)
        lengthCodeLengths[order[size_t(i)]] = uint8_t(reader.take(3));
    Code& lengthCode = codes.lengths;
    if (!lengthCode.build(lengthCodeLengths.data(), 19))
        return false;
    // Large enough for the greatest counts the header can express: 257 + 31 and 1 + 31.
    std::array<uint8_t, 288 + 32> lengths{};
    const int total = literalCount + distanceCount;
    // Literal and distance lengths form one sequence, so a repeat may run across the border
    // between them.
    for (int i = 0; i < total;) {
        const int symbol = lengthCode.decode(reader);
        if (symbol < 0 || reader.overran())
            return false;
        if (symbol < 16) {
            lengths[size_t(i++)] = uint8_t(symbol);
            continue;
        }
        uint8_t value = 0;
        int repeat = 0;
        if (symbol == 16) {
            // Symbol 16 repeats the previous length, and at the start there is none.
            if (i == 0)
                return false;
            value = lengths[size_t(i - 1)];
            repeat = 3 + int(reader.take(2));
        } else if (symbol == 17) {
            repeat = 3 + int(reader.take(3));
        } else {
            repeat = 11 + int(reader.take(7));
        }
        // Keeps the fill below inside the announced lengths, and so inside the array.
        if (i + repeat > total)
            return false;
        std::fill_n(lengths.begin() + i, repeat, value);
        i += repeat;
    }
    // Without a code for symbol 256 the block could never end.
    if (lengths[256] == 0)
        return false;
    return codes.literals.build(lengths.data(), literalCount) &&
           codes.distances.build(lengths.data() + literalCount, distanceCount);
}

// Walks the codes of one compressed block up to its end-of-block code.
bool skipSymbols(BitReader& reader, const Codes& codes) {
    for (;;) {
        const int symbol = codes.literals.decode(reader);
        // Past the end the reader supplies zeros, which may decode as valid symbols; the overrun
        // check is what stops the loop on truncated data.
        if (symbol < 0 || reader.overran())
            return false;
        if (symbol < 256)
            continue;
        if (symbol == 256)
            return true;
        // The fixed code also has entries for 286 and 287, which lie beyond the table of extra
        // bits.
        if (symbol - 257 >= int(lengthExtra.size()))
            return false;
        // The match itself is of no interest, only the bits it takes: symbol 265 is index 8 and
        // has 1 extra bit.
        reader.skip(lengthExtra[size_t(symbol - 257)]);
        const int distance = codes.distances.decode(reader);
        if (distance < 0 || distance >= int(distanceExtra.size()))
            return false;
        reader.skip(distanceExtra[size_t(distance)]);
    }
}

} // namespace

std::optional<Bits> locate(const unsigned char* data, size_t size) {
    BitReader reader(data, size);
    // Tables of 32768 entries: not on the stack of a pool thread.
    auto codes = std::make_unique<Codes>();
    for (;;) {
        // Taken before the header bits are read, so the result includes the block's own header.
        const size_t start = reader.position();
        const bool final = reader.take(1) != 0;
        const uint32_t type = reader.take(2);
        if (type == 0) {
            reader.toByteBoundary();
            const size_t byte = reader.position() / 8;
            if (byte + 4 > size)
                return std::nullopt;
            const uint32_t length = data[byte] | uint32_t(data[byte + 1]) << 8;
            const uint32_t check = data[byte + 2] | uint32_t(data[byte + 3]) << 8;
            // The second number must be the complement of the first: bytes 05 00 FA FF give 5 and
            // 0xfffa, and 9 bytes are skipped, 4 for the numbers and 5 for the data.
            if ((length ^ 0xffffu) != check)
                return std::nullopt;
            reader.skip((4 + size_t(length)) * 8);
        } else if (type == 1) {
            if (!buildFixed(*codes) || !skipSymbols(reader, *codes))
                return std::nullopt;
        } else if (type == 2) {
            if (!readDynamic(reader, *codes) || !skipSymbols(reader, *codes))
                return std::nullopt;
        } else {
            return std::nullopt;
        }
        // A stored length may point past the end of the data; this catches it before the position
        // is returned or used for another block.
        if (reader.overran())
            return std::nullopt;
        if (final)
            return Bits{start, reader.position()};
    }
}

} // namespace DeflateEnd
