#pragma once

#include "quonk/core/DesktopMode.h"

#include <QList>
#include <optional>

// Which displays a full-desktop capture takes, as positions in the display list.
namespace DesktopDisplays {

// One position: that display alone; several: each into its own picture, to be
// stitched; none: the whole screen. The display under the mouse, or else the
// primary one, or else the first.
QList<int> choose(DesktopMode mode, int count, int primary, std::optional<int> underMouse);

} // namespace DesktopDisplays
