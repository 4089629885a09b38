#pragma once

#include "quonk/platform/wayland/OutputCrop.h"

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <optional>

// quonk's own area selection, for desktops whose Screenshot portal offers no
// area: the full shot, frozen, fills every output; the user drags a rectangle
// on one of them. Escape, a click without a drag or a closed window cancels.
namespace FrozenAreaSelection {

// The dragged part of `shot`, at the density of the output it was dragged on
// (or the shot's, where that is lower).
QCoro::Task<std::optional<QImage>> select(QImage shot, QList<OutputCrop::Output> outputs);

} // namespace FrozenAreaSelection
