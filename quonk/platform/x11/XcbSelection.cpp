/*
 * Lets the user pick a rectangle by grabbing the pointer and keyboard and following the events.
 * start() creates the cursor and four thin windows for the outline, and tryGrabs() repeats until
 * both grabs are held. readEvents() feeds motion to pointerAt(), which moves the outline, and the
 * left button's release to released(), which settles the result. All endings go through finish(),
 * which frees the X resources at once and queues the signal. The connection belongs to the caller
 * and must outlive this object.
 */
#include "quonk/platform/x11/XcbSelection.h"

#include "quonk/core/Log.h"
#include "quonk/platform/x11/XcbReply.h"

#include <QByteArray>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

namespace {

// A grey line, two pixels wide, seen on light and dark windows alike.
constexpr quint32 outlineColour = 0x808080;
// The outline's width, and also how far it reaches beyond the rectangle on each side.
constexpr int thickness = 2;
// The cursor font's crosshair.
constexpr quint16 crosshairGlyph = 34;
// Another program's hold on the pointer (a menu being closed, say) usually
// ends within this many tries.
constexpr int grabAttempts = 50;
// With 50 attempts this gives the pointer about one second.
constexpr int grabRetryMs = 20;
// How far the pointer may move between press and release for a click.
constexpr int clickTolerance = 2;

// Orders the corners, so a drag may go in any direction. Both corner pixels belong to the result:
// (13, 20) and (10, 24) give x 10, y 20, width 4, height 5.
QRect spanned(QPoint a, QPoint b) {
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

} // namespace

XcbSelection::XcbSelection(xcb_connection_t* connection, Pick pick)
    : m_connection(connection), m_pick(pick) {
    // The first screen of the display, whose root window the grabs and the outline use.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    m_root = screen->root;
    m_screen = QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    m_grabRetry.setInterval(grabRetryMs);
    connect(&m_grabRetry, &QTimer::timeout, this, &XcbSelection::tryGrabs);
    connect(&m_events, &QSocketNotifier::activated, this, &XcbSelection::readEvents);
}

XcbSelection::~XcbSelection() {
    release();
}

// Prepares everything on the server but grabs nothing yet. To be called once: a second call would
// overwrite the ids of the cursor and windows, and release() could no longer free them.
void XcbSelection::start() {
    const xcb_font_t font = xcb_generate_id(m_connection);
    xcb_open_font(m_connection, font, 6, "cursor");
    m_cursor = xcb_generate_id(m_connection);
    // In the cursor font each shape is followed by its mask, hence the glyph plus one. The colours
    // are a black foreground on white.
    xcb_create_glyph_cursor(m_connection, m_cursor, font, font, crosshairGlyph, crosshairGlyph + 1,
                            0, 0, 0, 0xffff, 0xffff, 0xffff);
    // The cursor keeps what it needs from the font, so the font can go right away.
    xcb_close_font(m_connection, font);
    // Drawn outside the rectangle, so the picture never holds the outline.
    const QByteArray classes = QByteArray(windowClass) + '\0' + windowClass + '\0';
    for (quint32& side : m_sides) {
        side = xcb_generate_id(m_connection);
        // The values must stand in the order of their mask bits: background pixel, then
        // override-redirect. The latter keeps the window manager from framing or placing the
        // windows.
        const quint32 values[] = {outlineColour, 1};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, side, m_root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, side, XCB_ATOM_WM_CLASS,
                            XCB_ATOM_STRING, 8, quint32(classes.size()), classes.constData());
    }
    m_events.setSocket(xcb_get_file_descriptor(m_connection));
    m_events.setEnabled(true);
    // Deferred to the event loop, so that a failure can't end the selection while start() is still
    // running.
    QTimer::singleShot(0, this, &XcbSelection::tryGrabs);
}

// Runs until both grabs are held, first from start() and then from the retry timer. Each grab is
// asked for separately and kept once granted, so the user can already drag while the keyboard is
// still held elsewhere.
void XcbSelection::tryGrabs() {
    if (m_finished)
        return;
    ++m_grabAttempts;
    if (!m_pointerGrabbed) {
        const auto pointer = owned(xcb_grab_pointer_reply(
            m_connection,
            xcb_grab_pointer(m_connection, 0, m_root,
                             XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                 XCB_EVENT_MASK_POINTER_MOTION,
                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, m_cursor,
                             XCB_CURRENT_TIME),
            nullptr));
        m_pointerGrabbed = pointer && pointer->status == XCB_GRAB_STATUS_SUCCESS;
    }
    // The keys of the hot key that started this are held until let go, for
    // as long as the user likes: the keyboard is tried again until then.
    if (!m_keyboardGrabbed) {
        const auto keyboard = owned(
            xcb_grab_keyboard_reply(m_connection,
                                    xcb_grab_keyboard(m_connection, 1, m_root, XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr));
        m_keyboardGrabbed = keyboard && keyboard->status == XCB_GRAB_STATUS_SUCCESS;
    }
    // Only the pointer has a limit, as nothing can be picked without it. A missing keyboard grab
    // just means that keys don't cancel yet.
    if (!m_pointerGrabbed && m_grabAttempts >= grabAttempts) {
        qCCritical(logger, "Couldn't select on the screen: another program holds the pointer");
        finish(std::nullopt);
        return;
    }
    if (m_pointerGrabbed && m_keyboardGrabbed)
        m_grabRetry.stop();
    else if (!m_grabRetry.isActive())
        m_grabRetry.start();
    // Events the replies above queued are read before waiting for more.
    readEvents();
}

// Handles all queued events, also those xcb read while waiting for a reply, for which the notifier
// wouldn't fire. Motion is only remembered in the loop, since following each step could cost a
// round trip to the server in windowAt().
void XcbSelection::readEvents() {
    std::optional<QPoint> moved;
    while (!m_finished) {
        const auto event = owned(xcb_poll_for_event(m_connection));
        if (!event)
            break;
        switch (event->response_type & 0x7f) {
        case XCB_KEY_PRESS:
            finish(std::nullopt);
            break;
        case XCB_BUTTON_PRESS: {
            const auto* press = reinterpret_cast<const xcb_button_press_event_t*>(event.get());
            if (press->detail == XCB_BUTTON_INDEX_3) {
                finish(std::nullopt);
            } else if (press->detail == XCB_BUTTON_INDEX_1) {
                // The start of a possible drag. It stays a click until pointerAt() sees enough
                // movement.
                m_pressed = QPoint(press->root_x, press->root_y);
                m_dragging = false;
            }
            break;
        }
        case XCB_MOTION_NOTIFY: {
            const auto* motion = reinterpret_cast<const xcb_motion_notify_event_t*>(event.get());
            moved = QPoint(motion->root_x, motion->root_y);
            break;
        }
        case XCB_BUTTON_RELEASE: {
            const auto* release = reinterpret_cast<const xcb_button_release_event_t*>(event.get());
            // A release without a press seen here belongs to a click that began before the grab,
            // so it is ignored.
            if (release->detail == XCB_BUTTON_INDEX_1 && m_pressed)
                released(QPoint(release->root_x, release->root_y));
            break;
        }
        default:
            break;
        }
    }
    // Only where the pointer ended up matters to the outline.
    if (moved && !m_finished)
        pointerAt(*moved);
    if (!m_finished && xcb_connection_has_error(m_connection)) {
        qCCritical(logger, "Couldn't select on the screen: the X connection was lost");
        finish(std::nullopt);
    }
    // The outline's requests are only buffered until now; without the flush the outline would lag
    // behind the pointer.
    xcb_flush(m_connection);
}

// Before the press, a window pick outlines the window under the pointer and an area pick shows
// nothing. With the button down, only an area pick moves the outline.
void XcbSelection::pointerAt(QPoint point) {
    if (!m_pressed) {
        if (m_pick == Pick::window)
            showOutline(windowAt(point));
        return;
    }
    const QPoint distance = point - *m_pressed;
    // Once a drag, always a drag, even if the pointer returns to its start. From a press at (100,
    // 100), (102, 100) is still a click and (103, 100) is a drag.
    m_dragging = m_dragging || std::abs(distance.x()) > clickTolerance ||
                 std::abs(distance.y()) > clickTolerance;
    if (m_pick == Pick::area && m_dragging)
        showOutline(spanned(*m_pressed, point));
}

void XcbSelection::released(QPoint point) {
    // The release may lie further away than the last motion handled, so the drag test is brought
    // up to date first.
    pointerAt(point);
    if (m_pick == Pick::area && m_dragging)
        finish(spanned(*m_pressed, point).intersected(m_screen));
    else
        finish(windowAt(point));
}

// The one way out, with the chosen rectangle or nothing when cancelled or failed. Later calls do
// nothing, so finished() can't be emitted twice.
void XcbSelection::finish(std::optional<QRect> rect) {
    if (m_finished)
        return;
    m_finished = true;
    m_grabRetry.stop();
    // No more events are read once the result is settled, though the connection goes on being used
    // by its owner.
    m_events.setEnabled(false);
    release();
    // From the event loop: whoever waits may drop this selection at once.
    QMetaObject::invokeMethod(
        this, [this, rect] { emit finished(rect); }, Qt::QueuedConnection);
}

// Lets go of the pointer and keyboard and takes the outline down.
void XcbSelection::release() {
    if (m_pointerGrabbed)
        xcb_ungrab_pointer(m_connection, XCB_CURRENT_TIME);
    if (m_keyboardGrabbed)
        xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME);
    // The flags and ids are cleared as they are released, so the destructor's call after finish()
    // frees nothing a second time.
    m_pointerGrabbed = m_keyboardGrabbed = false;
    for (quint32& side : m_sides) {
        if (side)
            xcb_destroy_window(m_connection, side);
        side = 0;
    }
    if (m_cursor)
        xcb_free_cursor(m_connection, m_cursor);
    m_cursor = 0;
    xcb_flush(m_connection);
}

// The topmost window on the screen at that point, as the window manager
// framed it; the whole screen where there is none.
QRect XcbSelection::windowAt(QPoint point) const {
    const auto tree =
        owned(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
    // Falls back to the whole screen, as for a point on the bare desktop.
    if (!tree)
        return m_screen;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_geometry_cookie_t> geometries;
    attributes.reserve(size_t(count));
    geometries.reserve(size_t(count));
    // All requests go out before the first reply is awaited, so the wait is about one round trip
    // however many windows there are.
    for (int i = 0; i < count; ++i) {
        attributes.push_back(xcb_get_window_attributes(m_connection, children[i]));
        geometries.push_back(xcb_get_geometry(m_connection, children[i]));
    }
    std::optional<QRect> found;
    // Children come bottom to top; every reply is collected so none is left queued.
    for (int i = 0; i < count; ++i) {
        const auto attribute =
            owned(xcb_get_window_attributes_reply(m_connection, attributes[size_t(i)], nullptr));
        const auto geometry =
            owned(xcb_get_geometry_reply(m_connection, geometries[size_t(i)], nullptr));
        const bool ours = std::find(m_sides.begin(), m_sides.end(), children[i]) != m_sides.end();
        // A window may vanish between the listing and its query, which leaves a reply empty.
        // Input-only windows are invisible, and the outline's own windows must not be picked.
        if (ours || !attribute || !geometry || attribute->map_state != XCB_MAP_STATE_VIEWABLE ||
            attribute->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
            continue;
        // X gives the size without the border but the position of the border's outer corner. A
        // 100x50 window with a border of 1 covers 102x52.
        const int border = geometry->border_width;
        const QRect place(geometry->x, geometry->y, geometry->width + 2 * border,
                          geometry->height + 2 * border);
        // Each hit replaces the one below it, so the last one left is the topmost.
        if (place.contains(point))
            found = place;
    }
    return found ? found->intersected(m_screen) : m_screen;
}

// Places the four windows around the rectangle. For x 100, y 100, 50x40, the top bar is at (98,
// 98) with 54x2, the bottom one at y 140, the left one at x 98 and the right one at x 150, both 40
// high.
void XcbSelection::showOutline(QRect rect) {
    const QRect outer = rect.adjusted(-thickness, -thickness, thickness, thickness);
    const std::array<QRect, 4> sides{
        QRect(outer.left(), outer.top(), outer.width(), thickness),
        QRect(outer.left(), rect.bottom() + 1, outer.width(), thickness),
        QRect(outer.left(), rect.top(), thickness, rect.height()),
        QRect(rect.right() + 1, rect.top(), thickness, rect.height())};
    for (size_t i = 0; i < sides.size(); ++i) {
        // Again in the order of the mask bits. X refuses a width or height of 0, hence the minimum
        // of 1, and the stack mode raises the bars above the other windows on each move.
        const quint32 values[] = {quint32(sides[i].x()), quint32(sides[i].y()),
                                  quint32(std::max(sides[i].width(), 1)),
                                  quint32(std::max(sides[i].height(), 1)), XCB_STACK_MODE_ABOVE};
        xcb_configure_window(m_connection, m_sides[i],
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_STACK_MODE,
                             values);
        // Mapped only after the first placement, so the bars don't flash as single pixels in the
        // screen's corner.
        if (!m_outlineShown)
            xcb_map_window(m_connection, m_sides[i]);
    }
    m_outlineShown = true;
}
