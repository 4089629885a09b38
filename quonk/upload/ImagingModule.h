#pragma once

struct ImagingFunctions;

namespace ImagingModule {

// The image module (quonk-vips.so), loaded on the first call from any thread;
// null when it cannot be loaded.
const ImagingFunctions* functions();

} // namespace ImagingModule
