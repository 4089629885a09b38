#include "QuonkKit/AuthResult.h"
#include "QuonkKit/QuonkError.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString reply = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        AuthResult::parse(reply);
    } catch (const QuonkError& error) {
        if (error.text() != reply) {
            __builtin_trap();
        }
        (void)error.description();
    }
    return 0;
}
