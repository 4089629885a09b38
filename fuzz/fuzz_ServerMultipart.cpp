#include "server/Multipart.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// The first line is the Content-Type header, the rest the body.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto newline = input.find('\n');
    if (newline == std::string_view::npos) {
        return 0;
    }
    const auto boundary = Multipart::boundary(input.substr(0, newline));
    if (!boundary) {
        return 0;
    }
    const std::string_view body = input.substr(newline + 1);
    const auto parts = Multipart::parse(body, *boundary);
    if (!parts) {
        return 0;
    }
    for (const auto& part : *parts) {
        // Parts are views into the body, never outside it.
        for (std::string_view view : {part.name, part.data, part.fileName.value_or(part.name)}) {
            if (view.data() < body.data() ||
                view.data() + view.size() > body.data() + body.size()) {
                __builtin_trap();
            }
        }
    }
    Multipart::find(*parts, "f");
    return 0;
}
