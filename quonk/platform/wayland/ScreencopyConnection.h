#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct wl_display;
struct wl_output;
struct wl_registry;
struct wl_shm;
struct zwlr_screencopy_manager_v1;

// quonk's own connection to a wlroots compositor, apart from Qt's, so that
// screen copies run off the GUI thread: the globals they need and the
// outputs by name, kept up to date as outputs come and go. One thread at a
// time uses it.
class ScreencopyConnection {
public:
    struct Output {
        wl_output* proxy = nullptr;
        uint32_t global = 0;
        QByteArray name;
        int32_t transform = 0;
    };

    // Connects to `display` (WAYLAND_DISPLAY when empty) and learns the
    // globals and output names before `deadline`; error() says what failed.
    ScreencopyConnection(const QByteArray& display, QDeadlineTimer deadline);
    ScreencopyConnection(const ScreencopyConnection&) = delete;
    ScreencopyConnection& operator=(const ScreencopyConnection&) = delete;
    ~ScreencopyConnection();

    // Empty while the connection can copy the screen.
    QString error() const { return m_error; }
    wl_shm* shm() const { return m_shm; }
    zwlr_screencopy_manager_v1* manager() const { return m_manager; }
    const Output* output(const QByteArray& name) const;

    // Handles the compositor's events until `done` holds. False when the
    // deadline passes first or the connection breaks; error() then says so.
    bool dispatchUntil(const std::function<bool()>& done, QDeadlineTimer deadline);
    // Sends what is queued without waiting for an answer.
    void flush();
    // Waits until the compositor has answered everything sent so far,
    // including the names of outputs bound meanwhile.
    bool roundtrip(QDeadlineTimer deadline);

private:
    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t version);
    static void globalRemove(void* data, wl_registry* registry, uint32_t name);
    static void outputGeometry(void* data, wl_output* output, int32_t x, int32_t y, int32_t width,
                               int32_t height, int32_t subpixel, const char* make,
                               const char* model, int32_t transform);
    static void outputName(void* data, wl_output* output, const char* name);
    bool fail(const QString& error);

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_shm* m_shm = nullptr;
    zwlr_screencopy_manager_v1* m_manager = nullptr;
    std::vector<std::unique_ptr<Output>> m_outputs;
    bool m_outputBound = false;
    QString m_error;
};
