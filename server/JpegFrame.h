#pragma once

#include <string_view>

// What the frame header of a JPEG tells before any pixel is decoded.
namespace JpegFrame {

// Whether the picture is progressive (or otherwise needs all its coefficients in memory at
// once, whatever size it is scaled to); false for baseline pictures and for what is no JPEG.
bool progressive(std::string_view head);

} // namespace JpegFrame
