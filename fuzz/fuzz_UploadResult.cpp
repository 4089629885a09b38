#include "QuonkKit/UploadResult.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const UploadResult result = UploadResult::parse(
        QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (result.succeeded() && (result.status < 0 || !result.url || result.url->isEmpty())) {
        __builtin_trap();
    }
    return 0;
}
