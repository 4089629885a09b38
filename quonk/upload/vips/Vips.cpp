#include "quonk/upload/vips/Vips.h"

namespace Vips {

void ensureStarted() {
    static const bool started = [] {
        if (VIPS_INIT("quonk") != 0)
            return false;
        vips_block_untrusted_set(TRUE);
        vips_operation_block_set("VipsForeignLoadJp2k", FALSE);
        // Every picture quonk hands over is new: cached operations would only
        // keep the memory of earlier captures.
        vips_cache_set_max(0);
        return true;
    }();
    Q_UNUSED(started);
}

QByteArray bytes(VipsBlob* blob) {
    size_t size = 0;
    const void* data = vips_blob_get(blob, &size);
    QByteArray copy(static_cast<const char*>(data), qsizetype(size));
    vips_area_unref(VIPS_AREA(blob));
    return copy;
}

} // namespace Vips
