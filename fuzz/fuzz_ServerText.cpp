#include "quonk-cli/ServerText.h"

#include <cstddef>
#include <cstdint>

// Whatever a server sends, quonk-cli prints no control character.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString shown = ServerText::printable(text);
    for (const QChar c : shown) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) {
            __builtin_trap();
        }
    }
    if (ServerText::printable(shown) != shown) {
        __builtin_trap();
    }
    (void)ServerText::isWebLink(text);
    return 0;
}
