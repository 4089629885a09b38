#include "QrCode.h"

#include <memory>
#include <qrencode.h>

namespace QrCode {

std::string svg(std::string_view text, int moduleSize) {
    const std::string terminated(text);
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(terminated.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (!code)
        return {};
    constexpr int kQuietZone = 4;
    const int width = code->width;
    const int side = (width + 2 * kQuietZone) * moduleSize;
    std::string path;
    for (int y = 0; y < width; ++y) {
        for (int x = 0; x < width; ++x) {
            if (code->data[y * width + x] & 1) {
                path += 'M' + std::to_string((x + kQuietZone) * moduleSize) + ',' +
                        std::to_string((y + kQuietZone) * moduleSize) + 'h' +
                        std::to_string(moduleSize) + 'v' + std::to_string(moduleSize) + 'h' +
                        std::to_string(-moduleSize) + 'z';
            }
        }
    }
    const std::string size = std::to_string(side);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + size + "\" height=\"" + size +
           "\" viewBox=\"0 0 " + size + ' ' + size + "\" role=\"img\" aria-label=\"QR code\">" +
           "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/><path fill=\"#000\" d=\"" + path +
           "\"/></svg>";
}

} // namespace QrCode
