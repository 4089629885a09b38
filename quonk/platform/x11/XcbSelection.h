#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSocketNotifier>
#include <QTimer>
#include <array>
#include <optional>

struct xcb_connection_t;

// The user's pick of a rectangle of the screen, in X pixels, on the
// screenshot connection itself: the rectangle is known the moment the button
// is let go, with no helper program to start or wait for. A drag gives an
// area; a click, or when picking a window any press, the window under the
// pointer. A key or the right button cancels.
class XcbSelection : public QObject {
    Q_OBJECT
public:
    enum class Pick { area, window };

    XcbSelection(xcb_connection_t* connection, Pick pick);
    ~XcbSelection() override;

    // Grabs the pointer and keyboard; finished() follows once, never from
    // within this call.
    void start();

    // The class name of the outline's windows, for scripts that wait for a selection.
    static constexpr char windowClass[] = "quonk-selection";

signals:
    void finished(std::optional<QRect> rect);

private:
    void tryGrabs();
    void readEvents();
    void pointerAt(QPoint point);
    void released(QPoint point);
    void finish(std::optional<QRect> rect);
    void release();
    QRect windowAt(QPoint point) const;
    void showOutline(QRect rect);

    xcb_connection_t* m_connection;
    Pick m_pick;
    quint32 m_root = 0;
    QRect m_screen;
    quint32 m_cursor = 0;
    std::array<quint32, 4> m_sides{};
    bool m_outlineShown = false;
    bool m_pointerGrabbed = false;
    bool m_keyboardGrabbed = false;
    int m_grabAttempts = 0;
    std::optional<QPoint> m_pressed;
    bool m_dragging = false;
    bool m_finished = false;
    QTimer m_grabRetry;
    QSocketNotifier m_events{QSocketNotifier::Read};
};
