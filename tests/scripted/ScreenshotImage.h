#pragma once

#include "quonk/platform/Screenshot.h"

#include <optional>

// The picture a capture gave, whether as a tool's PNG or as pixels; null for none.
inline QImage imageOf(const std::optional<Screenshot>& picture) {
    if (!picture)
        return {};
    return picture->png.isEmpty() ? picture->pixels : QImage::fromData(picture->png, "PNG");
}
