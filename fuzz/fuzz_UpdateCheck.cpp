#include "QuonkKit/UpdateCheck.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto build = UpdateCheck::parseBuild(
        QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (build && *build <= 0) {
        __builtin_trap();
    }
    return 0;
}
