#include "quonk/upload/UploadPreparation.h"

#include "quonk/upload/ImagingModule.h"

namespace UploadPreparation {

std::optional<Converted> convertImage(const QByteArray& data) {
    const ImagingFunctions* imaging = ImagingModule::functions();
    return imaging ? imaging->convertImage(data) : std::nullopt;
}

} // namespace UploadPreparation
