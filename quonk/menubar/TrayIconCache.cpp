#include "quonk/menubar/TrayIconCache.h"

QIcon TrayIconCache::icon(int key, const QColor& panel, qreal ratio,
                          const std::function<QIcon()>& draw) {
    if (panel != m_panel || ratio != m_ratio) {
        m_icons.clear();
        m_panel = panel;
        m_ratio = ratio;
    }
    auto found = m_icons.find(key);
    if (found == m_icons.end())
        found = m_icons.insert(key, draw());
    return *found;
}
