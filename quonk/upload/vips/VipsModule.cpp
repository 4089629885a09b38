#include "quonk/upload/vips/ImagingFunctions.h"
#include "quonk/upload/vips/VipsImaging.h"

extern "C" Q_DECL_EXPORT const ImagingFunctions* quonkImagingFunctions() {
    static const ImagingFunctions functions{&VipsImaging::convertImage, &VipsImaging::jpegIfSmaller,
                                            &VipsImaging::jpeg, &VipsImaging::smallestJpeg};
    return &functions;
}
