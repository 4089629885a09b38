#pragma once

#include <QList>
#include <QRect>
#include <optional>

// The displays as a screenshot tool sees them, in its own pixels.
struct DisplayLayout {
    QList<QRect> pixels;
    // Positions in `pixels`; -1 or none when no display is.
    int primary = -1;
    std::optional<int> underPointer;
};
