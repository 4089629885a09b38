#pragma once

#include <string>
#include <string_view>

// An inline SVG QR code (libqrencode), so the account page needs no outside image.
namespace QrCode {

// Empty when the text does not fit a QR code.
std::string svg(std::string_view text, int moduleSize = 4);

} // namespace QrCode
