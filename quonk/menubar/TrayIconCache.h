#pragma once

#include <QColor>
#include <QHash>
#include <QIcon>
#include <functional>

// The tray's pictures, each drawn once for a panel colour and pixel ratio. A tray
// host that scales an icon keeps the scaled copy under the icon's identity in
// the pixmap cache, so a new icon for every upload's progress steps would fill
// that cache with copies of the same few pictures.
class TrayIconCache {
public:
    QIcon icon(int key, const QColor& panel, qreal ratio, const std::function<QIcon()>& draw);

private:
    QColor m_panel;
    qreal m_ratio = 0;
    QHash<int, QIcon> m_icons;
};
