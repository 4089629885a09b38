#pragma once

#include <QByteArray>
#include <atomic>
#include <thread>

struct wl_display;

// A Wayland server in the test's process that offers wl_shm and nothing to
// copy the screen with, as compositors other than wlroots ones do. It serves
// its clients on a thread of its own while it exists, unless it is frozen:
// then it takes connections and never answers, as a hung compositor.
class BareCompositor {
public:
    explicit BareCompositor(bool frozen = false);
    BareCompositor(const BareCompositor&) = delete;
    BareCompositor& operator=(const BareCompositor&) = delete;
    ~BareCompositor();

    // The socket's name in XDG_RUNTIME_DIR, as WAYLAND_DISPLAY gives it.
    QByteArray socket() const { return m_socket; }

private:
    wl_display* m_display;
    QByteArray m_socket;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
