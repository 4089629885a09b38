#pragma once

#include "quonk/platform/ScreenshotTool.h"
#include "quonk/platform/x11/XcbSelection.h"

#include <QTimer>
#include <memory>

struct SharedSegment;
struct xcb_connection_t;

// Pictures read straight from the X server over its own xcb connection
// (shared memory where the server offers it, else a plain GetImage) and
// handed on as pixels; areas and windows are picked on the same connection.
// No file is written.
class XcbScreenshotTool : public ScreenshotTool {
public:
    XcbScreenshotTool();
    ~XcbScreenshotTool() override;

    QCoro::Task<std::optional<Screenshot>> area() override;
    QCoro::Task<std::optional<Screenshot>> window() override;
    QCoro::Task<std::optional<Screenshot>> display(QRect geometry) override;
    QCoro::Task<QList<QImage>> displays(QList<QRect> geometries) override;
    std::optional<DisplayLayout> displayLayout() override;

    // A rectangle of the screen, clipped to it; a null rectangle is all of it.
    // None without a display or with an unusual pixel format.
    QImage grab(QRect geometry);
    // The user's pick on this connection; none when cancelled.
    QCoro::Task<std::optional<QRect>> pick(XcbSelection::Pick pick);
    // The display with the pointer; none without a display.
    std::optional<QRect> displayUnderPointer();

private:
    QCoro::Task<std::optional<Screenshot>> selectAndGrab(XcbSelection::Pick pick);
    bool connect();
    QImage grabShared(QRect rect);
    QImage grabPlain(QRect rect);
    // A segment the server has attached, of at least `size` bytes, that no
    // picture holds; none when shared memory fails.
    std::shared_ptr<SharedSegment> freeSegment(size_t size);
    void letGoOfSegment();

    xcb_connection_t* m_connection = nullptr;
    quint32 m_root = 0;
    QRect m_screen;
    bool m_usable = false;
    bool m_shm = false;
    // Kept for the next grab: fresh shared memory faults in page by page on
    // both sides, which costs more than the copy itself. Let go of after a
    // while without captures.
    std::shared_ptr<SharedSegment> m_segment;
    QTimer m_idle;
};
