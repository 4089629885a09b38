#pragma once

struct ClipFunctions;

namespace ClipModule {

// The recording module (quonk-ffmpeg.so), loaded on the first call from any
// thread; null when it cannot be loaded.
const ClipFunctions* functions();

} // namespace ClipModule
