#pragma once

#include <QByteArray>
#include <QImage>

// The application's icon, drawn from the tray's arrow so the two never part:
// the arrow in green on a dark rounded tile, and the arrow alone as the
// symbolic icon that panels recolour.
namespace AppIcon {

QImage picture(int pixels);
QByteArray scalableSvg();
QByteArray symbolicSvg();

} // namespace AppIcon
