#include "JpegFrame.h"

namespace JpegFrame {

bool progressive(std::string_view head) {
    const auto byte = [&head](size_t at) { return static_cast<unsigned char>(head[at]); };
    if (head.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8)
        return false;
    // Segments up to the frame header: FF, a marker, a two-byte length that counts itself.
    size_t at = 2;
    while (at + 4 <= head.size() && byte(at) == 0xFF) {
        const unsigned marker = byte(at + 1);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return marker != 0xC0 && marker != 0xC1;
        at += 2 + (static_cast<size_t>(byte(at + 2)) << 8 | byte(at + 3));
    }
    return false;
}

} // namespace JpegFrame
