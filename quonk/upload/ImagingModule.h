#pragma once

struct ImagingFunctions;

namespace ImagingModule {

// The image module, loaded on the first call from any thread; null (and one
// log line) when it cannot be loaded. Looked for in lib/quonk beside the
// program's folder, then where this build puts it.
const ImagingFunctions* functions();

} // namespace ImagingModule
