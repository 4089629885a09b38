#include "quonk/platform/x11/XcbScreenshotTool.h"

#include "quonk/core/Log.h"
#include "quonk/platform/x11/X11DisplayLayout.h"
#include "quonk/platform/x11/XcbReply.h"

#include <QCoroSignal>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

// Our mapping of a shared memory segment, unmapped once neither the tool
// nor a picture holds it.
struct SharedSegment {
    SharedSegment(uchar* address, size_t size, quint32 serverId)
        : address(address), size(size), serverId(serverId) {}
    ~SharedSegment() { shmdt(address); }
    SharedSegment(const SharedSegment&) = delete;
    SharedSegment& operator=(const SharedSegment&) = delete;

    uchar* const address;
    const size_t size;
    // The server's name for it, while the server has it attached.
    const quint32 serverId;
};

namespace {

using SegmentHold = std::shared_ptr<SharedSegment>;

// Called by whichever thread drops the picture last.
void releaseSegment(void* hold) {
    delete static_cast<SegmentHold*>(hold);
}

constexpr auto idleSegmentLife = std::chrono::seconds(10);

// 32 bits per pixel, the low byte blue: QImage's RGB32 as it is in memory.
bool isRgb32(const xcb_setup_t* setup, const xcb_screen_t* screen) {
    // On a big-endian server the bytes of each pixel would arrive in the opposite order.
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return false;
    bool thirtyTwo = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
        // The depth counts the meaningful bits, not the storage: depth 24 may be packed into 24
        // bits or padded to 32, and only the padded form fits.
        if (f.data->depth == screen->root_depth)
            thirtyTwo = f.data->bits_per_pixel == 32;
    }
    if (!thirtyTwo)
        return false;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->visual_id == screen->root_visual)
                return v.data->red_mask == 0xff0000 && v.data->green_mask == 0xff00 &&
                       v.data->blue_mask == 0xff;
        }
    }
    return false;
}

// A depth-24 visual leaves the fourth byte undefined (often 0); QImage's RGB32
// promises 0xff there, and drawing or stitching copies whatever it finds.
void makeOpaque(QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] |= 0xff000000u;
    }
}

// Handed on as pixels: the upload encodes them once, in the format it sends.
std::optional<Screenshot> picture(QImage image) {
    // A null image is how grab() reports failure; callers of the task get an absent value instead.
    if (image.isNull())
        return std::nullopt;
    return Screenshot(std::move(image));
}

} // namespace

XcbScreenshotTool::XcbScreenshotTool() {
    m_idle.setSingleShot(true);
    m_idle.setInterval(idleSegmentLife);
    m_idle.callOnTimeout([this] { letGoOfSegment(); });
}

XcbScreenshotTool::~XcbScreenshotTool() {
    letGoOfSegment();
    if (m_connection)
        xcb_disconnect(m_connection);
}

void XcbScreenshotTool::letGoOfSegment() {
    if (!m_segment)
        return;
    xcb_shm_detach(m_connection, m_segment->serverId);
    xcb_flush(m_connection);
    m_segment.reset();
}

QCoro::Task<std::optional<Screenshot>> XcbScreenshotTool::area() {
    return selectAndGrab(XcbSelection::Pick::area);
}

QCoro::Task<std::optional<Screenshot>> XcbScreenshotTool::window() {
    return selectAndGrab(XcbSelection::Pick::window);
}

QCoro::Task<std::optional<Screenshot>> XcbScreenshotTool::display(QRect geometry) {
    co_return picture(grab(geometry));
}

// A failed grab adds a null image, so the result has one entry for each geometry, in the same
// order.
QCoro::Task<QList<QImage>> XcbScreenshotTool::displays(QList<QRect> geometries) {
    QList<QImage> images;
    for (const QRect& geometry : std::as_const(geometries))
        images.append(grab(geometry));
    co_return images;
}

std::optional<DisplayLayout> XcbScreenshotTool::displayLayout() {
    if (!connect())
        return std::nullopt;
    return X11DisplayLayout::read(m_connection, m_root);
}

QCoro::Task<std::optional<Screenshot>> XcbScreenshotTool::selectAndGrab(XcbSelection::Pick pick) {
    const std::optional<QRect> rect = co_await this->pick(pick);
    if (!rect)
        co_return std::nullopt;
    co_return picture(grab(*rect));
}

QCoro::Task<std::optional<QRect>> XcbScreenshotTool::pick(XcbSelection::Pick pick) {
    if (!connect())
        co_return std::nullopt;
    XcbSelection selection(m_connection, pick);
    selection.start();
    co_return co_await qCoro(&selection, &XcbSelection::finished);
}

std::optional<QRect> XcbScreenshotTool::displayUnderPointer() {
    if (!connect())
        return std::nullopt;
    const DisplayLayout layout = X11DisplayLayout::read(m_connection, m_root);
    if (layout.pixels.isEmpty())
        return m_screen;
    const int index = layout.underPointer.value_or(std::max(layout.primary, 0));
    return layout.pixels.value(index, m_screen);
}

// Runs its checks once and remembers the result in m_usable. A failed connection is kept too, so
// later calls return false without trying again.
bool XcbScreenshotTool::connect() {
    if (m_connection)
        return m_usable;
    m_connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_connection)) {
        qCCritical(logger, "Couldn't connect to the X display for screenshots");
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    m_root = screen->root;
    m_screen = QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    m_usable = isRgb32(setup, screen);
    if (!m_usable)
        qCCritical(logger, "Couldn't read the screen: its pixel format is not 32-bit RGB");
    const auto shm = owned(
        xcb_shm_query_version_reply(m_connection, xcb_shm_query_version(m_connection), nullptr));
    // A reply shows only that the server has the extension. Whether it can reach our memory is
    // found out by the first grabShared().
    m_shm = bool(shm);
    return m_usable;
}

QImage XcbScreenshotTool::grab(QRect geometry) {
    if (!connect())
        return {};
    // Coordinates outside the screen would make the server refuse the request. On a 1920x1080
    // screen, a rectangle at x 1900 with width 100 is cut to width 20.
    const QRect rect = geometry.isNull() ? m_screen : geometry.intersected(m_screen);
    if (rect.isEmpty())
        return {};
    if (m_shm) {
        QImage image = grabShared(rect);
        if (!image.isNull())
            return image;
        // A server on another machine has no shared memory with us.
        m_shm = false;
    }
    return grabPlain(rect);
}

std::shared_ptr<SharedSegment> XcbScreenshotTool::freeSegment(size_t size) {
    // A picture still holding the kept segment keeps it to itself.
    if (m_segment && m_segment->size >= size && m_segment.use_count() == 1)
        return m_segment;
    letGoOfSegment();
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id == -1)
        return nullptr;
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return nullptr;
    }
    const xcb_shm_seg_t serverId = xcb_generate_id(m_connection);
    const auto attachError = owned(
        xcb_request_check(m_connection, xcb_shm_attach_checked(m_connection, serverId, id, 0)));
    // Both sides are attached (or the server failed): the segment goes when both let go.
    shmctl(id, IPC_RMID, nullptr);
    if (attachError) {
        shmdt(address);
        return nullptr;
    }
    m_segment = std::make_shared<SharedSegment>(static_cast<uchar*>(address), size, serverId);
    return m_segment;
}

QImage XcbScreenshotTool::grabShared(QRect rect) {
    const size_t size = size_t(rect.width()) * size_t(rect.height()) * 4;
    const std::shared_ptr<SharedSegment> segment = freeSegment(size);
    if (!segment)
        return {};
    m_idle.start();
    const auto reply = owned(xcb_shm_get_image_reply(
        m_connection,
        xcb_shm_get_image(m_connection, m_root, qint16(rect.x()), qint16(rect.y()),
                          quint16(rect.width()), quint16(rect.height()), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, segment->serverId, 0),
        nullptr));
    if (!reply) {
        letGoOfSegment();
        return {};
    }
    // The picture holds the segment until it is dropped: no copy of the pixels.
    QImage image(segment->address, rect.width(), rect.height(), rect.width() * 4,
                 QImage::Format_RGB32, releaseSegment, new SegmentHold(segment));
    makeOpaque(image);
    return image;
}

// Receives the pixels through the connection itself and copies them, since the reply is freed on
// return.
QImage XcbScreenshotTool::grabPlain(QRect rect) {
    const auto reply = owned(xcb_get_image_reply(
        m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, qint16(rect.x()),
                      qint16(rect.y()), quint16(rect.width()), quint16(rect.height()), ~0u),
        nullptr));
    if (!reply)
        return {};
    const int length = xcb_get_image_data_length(reply.get());
    // The copy below reads width x height x 4 bytes, so a shorter reply is refused. RGB32 rows
    // have no padding, which makes one copy of the whole block enough.
    if (length < rect.width() * rect.height() * 4)
        return {};
    QImage image(rect.size(), QImage::Format_RGB32);
    std::memcpy(image.bits(), xcb_get_image_data(reply.get()), size_t(image.sizeInBytes()));
    makeOpaque(image);
    return image;
}
