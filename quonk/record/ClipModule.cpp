#include "quonk/record/ClipModule.h"

#include "quonk/core/Modules.h"
#include "quonk/record/ffmpeg/ClipFunctions.h"

namespace ClipModule {

const ClipFunctions* functions() {
    return static_cast<const ClipFunctions*>(
        Modules::entry(QStringLiteral("quonk-ffmpeg.so"), "quonkClipFunctions"));
}

} // namespace ClipModule
