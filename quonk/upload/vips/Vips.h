#pragma once

#include <QByteArray>

// glib names a struct field "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <vips/vips8>
#pragma pop_macro("signals")

namespace Vips {

// Starts libvips once. Loaders it marks untrusted (ImageMagick, PDF, SVG, …)
// stay blocked: uploads come from anywhere; only the JPEG 2000 loader is let through.
void ensureStarted();

// The blob's bytes, copied.
QByteArray bytes(VipsBlob* blob);

} // namespace Vips
