#include "server/Multipart.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Writes down every event, so two readings of the same body can be compared.
class Recorder : public Multipart::Handler {
public:
    std::string events;

    bool partBegin(std::string_view name, std::optional<std::string_view> fileName) override {
        events += "B" + std::to_string(name.size()) + ":" + std::string(name) +
                  (fileName ? "|" + std::string(*fileName) : std::string()) + "\n";
        return true;
    }
    // Data comes in different pieces each time; only its bytes count.
    bool partData(std::string_view bytes) override {
        events += bytes;
        return true;
    }
    bool partEnd() override {
        events += "\nE\n";
        return true;
    }
};

} // namespace

// The first line is the Content-Type header, the second byte of it the piece size for the
// second reading, the rest the body. Reading the body whole and in small pieces must give the
// same parts and the same verdict.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto newline = input.find('\n');
    if (newline == std::string_view::npos || newline < 2) {
        return 0;
    }
    const auto boundary = Multipart::boundary(input.substr(0, newline));
    if (!boundary) {
        return 0;
    }
    const size_t piece = 1 + static_cast<unsigned char>(input[1]) % 64;
    const std::string_view body = input.substr(newline + 1);

    Recorder whole;
    Multipart::Reader wholeReader(*boundary);
    const bool wholeOk = wholeReader.feed(body, whole) && wholeReader.complete();

    Recorder pieces;
    Multipart::Reader piecesReader(*boundary);
    bool piecesOk = true;
    for (size_t at = 0; at < body.size() && piecesOk; at += piece) {
        piecesOk = piecesReader.feed(body.substr(at, piece), pieces);
    }
    piecesOk = piecesOk && piecesReader.complete();

    if (wholeOk != piecesOk || (wholeOk && whole.events != pieces.events)) {
        __builtin_trap();
    }
    return 0;
}
