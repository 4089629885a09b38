#include "quonk/platform/ZeroRows.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace ZeroRows {

namespace {

// Bits in deflate's order: values from the lowest bit, Huffman codes from their highest.
class BitWriter {
public:
    void put(uint32_t value, int count) {
        m_buffer |= uint64_t(value) << m_count;
        m_count += count;
        while (m_count >= 8) {
            m_bytes.append(char(m_buffer & 0xff));
            m_buffer >>= 8;
            m_count -= 8;
        }
    }
    void putCode(uint32_t code, int length) {
        uint32_t reversed = 0;
        for (int i = 0; i < length; ++i)
            reversed |= ((code >> i) & 1u) << (length - 1 - i);
        put(reversed, length);
    }
    QByteArray finish() {
        if (m_count > 0)
            put(0, 8 - m_count);
        return m_bytes;
    }

private:
    QByteArray m_bytes;
    uint64_t m_buffer = 0;
    int m_count = 0;
};

// A canonical Huffman code from its lengths.
template <size_t N> std::array<uint32_t, N> canonical(const std::array<uint8_t, N>& lengths) {
    std::array<uint32_t, 16> count{};
    for (const uint8_t length : lengths)
        ++count[length];
    count[0] = 0;
    std::array<uint32_t, 16> next{};
    for (size_t bits = 1, code = 0; bits < 16; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = uint32_t(code);
    }
    std::array<uint32_t, N> codes{};
    for (size_t i = 0; i < N; ++i) {
        if (lengths[i])
            codes[i] = next[lengths[i]]++;
    }
    return codes;
}

struct Symbol {
    int code;
    int extraBits;
    int extra;
};

// The length symbol for a match of 3 to 258 bytes.
Symbol lengthSymbol(int length) {
    static constexpr std::array<int, 29> base{3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                              15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                              67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr std::array<int, 29> extraBits{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    size_t i = base.size() - 1;
    while (base[i] > length)
        --i;
    return {257 + int(i), extraBits[i], length - base[i]};
}

constexpr int literalCount = 286;
constexpr int distanceCount = 2;
constexpr int endOfBlock = 256;
constexpr int longest = 258;
constexpr int upFilter = 2;

} // namespace

QByteArray deflate(qsizetype rows, qsizetype rowBytes) {
    // Each row: the filter byte, one zero, then zeros copied from one byte back.
    const qsizetype copied = rowBytes - 2;
    const qsizetype fullMatches = copied / longest;
    const int rest = int(copied % longest);
    // A shorter match for the rest of the row, or that many single zeros.
    const bool restMatches = rest >= 3;
    const Symbol restMatch = lengthSymbol(std::max(rest, 3));

    // A complete code over the symbols used: one bit for the longest match.
    std::array<uint8_t, literalCount> literalLengths{};
    literalLengths[size_t(lengthSymbol(longest).code)] = 1;
    literalLengths[upFilter] = 3;
    literalLengths[endOfBlock] = 3;
    if (restMatches) {
        literalLengths[0] = 3;
        literalLengths[size_t(restMatch.code)] = 3;
    } else {
        literalLengths[0] = 2;
    }
    // Two distance codes keep that code complete too; only "one back" is used.
    const std::array<uint8_t, distanceCount> distanceLengths{1, 1};
    // The code lengths' own code, complete: lengths 0 to 3 and the two runs of zeros.
    std::array<uint8_t, 19> lengthLengths{};
    lengthLengths[0] = lengthLengths[1] = lengthLengths[2] = lengthLengths[3] = 3;
    lengthLengths[17] = lengthLengths[18] = 2;
    static constexpr std::array<uint8_t, 19> order{16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                   11, 4,  12, 3, 13, 2, 14, 1, 15};
    constexpr int lengthLengthCount = 18; // up to the entry for length 1
    const auto literals = canonical(literalLengths);
    const auto lengthCodes = canonical(lengthLengths);

    BitWriter out;
    out.put(0, 1); // not final
    out.put(2, 2); // dynamic Huffman codes
    out.put(literalCount - 257, 5);
    out.put(distanceCount - 1, 5);
    out.put(lengthLengthCount - 4, 4);
    for (int i = 0; i < lengthLengthCount; ++i)
        out.put(lengthLengths[order[size_t(i)]], 3);
    std::array<uint8_t, literalCount + distanceCount> all{};
    std::copy(literalLengths.begin(), literalLengths.end(), all.begin());
    std::copy(distanceLengths.begin(), distanceLengths.end(), all.begin() + literalCount);
    for (size_t i = 0; i < all.size();) {
        if (all[i] != 0) {
            out.putCode(lengthCodes[all[i]], lengthLengths[all[i]]);
            ++i;
            continue;
        }
        size_t zeros = 0;
        while (i + zeros < all.size() && all[i + zeros] == 0 && zeros < 138)
            ++zeros;
        if (zeros >= 11) {
            out.putCode(lengthCodes[18], lengthLengths[18]);
            out.put(uint32_t(zeros - 11), 7);
        } else if (zeros >= 3) {
            out.putCode(lengthCodes[17], lengthLengths[17]);
            out.put(uint32_t(zeros - 3), 3);
        } else {
            for (size_t z = 0; z < zeros; ++z)
                out.putCode(lengthCodes[0], lengthLengths[0]);
        }
        i += zeros;
    }

    const auto literal = [&](int symbol) {
        out.putCode(literals[size_t(symbol)], literalLengths[size_t(symbol)]);
    };
    const int longestCode = lengthSymbol(longest).code;
    for (qsizetype row = 0; row < rows; ++row) {
        literal(upFilter);
        literal(0);
        for (qsizetype i = 0; i < fullMatches; ++i) {
            literal(longestCode);
            out.putCode(0, 1); // one byte back
        }
        if (restMatches) {
            literal(restMatch.code);
            out.put(uint32_t(restMatch.extra), restMatch.extraBits);
            out.putCode(0, 1);
        } else {
            for (int i = 0; i < rest; ++i)
                literal(0);
        }
    }
    literal(endOfBlock);
    // An empty stored block reaches the byte boundary.
    out.put(0, 3);
    QByteArray bytes = out.finish();
    bytes.append("\x00\x00\xff\xff", 4);
    return bytes;
}

} // namespace ZeroRows
