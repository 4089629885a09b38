#include "QuonkKit/HistoryItem.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto items = HistoryItem::parseList(
        QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    // Every item comes from its own line: there can never be more items than lines.
    if (items.size() > qsizetype(size)) {
        __builtin_trap();
    }
    return 0;
}
