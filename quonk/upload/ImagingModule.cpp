/*
 * Fetches the image module's function table; the cast is unchecked, so the named entry must return
 * exactly that type.
 */
#include "quonk/upload/ImagingModule.h"

#include "quonk/core/Modules.h"
#include "quonk/upload/vips/ImagingFunctions.h"

namespace ImagingModule {

const ImagingFunctions* functions() {
    return static_cast<const ImagingFunctions*>(
        Modules::entry(QStringLiteral("quonk-vips.so"), "quonkImagingFunctions"));
}

} // namespace ImagingModule
