/*
 * Sets up a display with a socket and shared memory, then serves it from one thread until the
 * destructor's flag stops the loop.
 */
#include "BareCompositor.h"

#include <wayland-server-core.h>
#include <wayland-server-protocol.h>

BareCompositor::BareCompositor(bool frozen) : m_display(wl_display_create()) {
    m_socket = wl_display_add_socket_auto(m_display);
    wl_display_init_shm(m_display);
    if (frozen)
        return;
    m_thread = std::thread([this] {
        wl_event_loop* loop = wl_display_get_event_loop(m_display);
        while (!m_stop) {
            wl_event_loop_dispatch(loop, 50);
            wl_display_flush_clients(m_display);
        }
    });
}

BareCompositor::~BareCompositor() {
    m_stop = true;
    // A frozen one has no thread to join before the display goes.
    if (m_thread.joinable())
        m_thread.join();
    wl_display_destroy_clients(m_display);
    wl_display_destroy(m_display);
}
