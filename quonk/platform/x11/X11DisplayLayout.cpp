#include "quonk/platform/x11/X11DisplayLayout.h"

#include "quonk/platform/x11/XcbReply.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

namespace X11DisplayLayout {

namespace {

void addMonitors(xcb_connection_t* connection, xcb_window_t root, DisplayLayout& layout) {
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection, &xcb_randr_id);
    if (!randr || !randr->present)
        return;
    // Monitors came with RandR 1.5.
    const auto version = owned(xcb_randr_query_version_reply(
        connection, xcb_randr_query_version(connection, 1, 5), nullptr));
    if (!version || (version->major_version == 1 && version->minor_version < 5))
        return;
    const auto monitors = owned(xcb_randr_get_monitors_reply(
        connection, xcb_randr_get_monitors(connection, root, 1), nullptr));
    if (!monitors)
        return;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
        if (it.data->primary)
            layout.primary = int(layout.pixels.size());
        layout.pixels.append(QRect(it.data->x, it.data->y, it.data->width, it.data->height));
    }
}

} // namespace

DisplayLayout read(xcb_connection_t* connection, uint32_t root) {
    DisplayLayout layout;
    addMonitors(connection, root, layout);
    if (layout.pixels.isEmpty()) {
        const auto geometry =
            owned(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, root), nullptr));
        if (!geometry)
            return layout;
        layout.pixels.append(QRect(0, 0, geometry->width, geometry->height));
    }
    const auto pointer =
        owned(xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr));
    if (pointer && pointer->same_screen) {
        const QPoint at(pointer->root_x, pointer->root_y);
        for (qsizetype i = 0; i < layout.pixels.size() && !layout.underPointer; ++i) {
            if (layout.pixels[i].contains(at))
                layout.underPointer = int(i);
        }
    }
    return layout;
}

} // namespace X11DisplayLayout
