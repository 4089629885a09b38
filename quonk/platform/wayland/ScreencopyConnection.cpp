#include "quonk/platform/wayland/ScreencopyConnection.h"

#include "wlr-screencopy-unstable-v1-client-protocol.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <wayland-client.h>

namespace {

// Version 3 says when all buffer types are offered; 1 and 2 offer wl_shm only.
constexpr uint32_t managerVersion = 3;
// wl_output's name event, which gives the name QScreen::name() shows.
constexpr uint32_t outputVersion = 4;

} // namespace

ScreencopyConnection::ScreencopyConnection(const QByteArray& display, QDeadlineTimer deadline) {
    m_display = wl_display_connect(display.isEmpty() ? nullptr : display.constData());
    if (!m_display) {
        fail(QStringLiteral("no Wayland compositor to connect to: %1")
                 .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    static const wl_registry_listener listener{&ScreencopyConnection::global,
                                               &ScreencopyConnection::globalRemove};
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &listener, this);
    if (!roundtrip(deadline))
        return;
    if (!m_manager)
        fail(QStringLiteral("the compositor offers no zwlr_screencopy_manager_v1"));
    else if (!m_shm)
        fail(QStringLiteral("the compositor offers no wl_shm"));
}

ScreencopyConnection::~ScreencopyConnection() {
    for (const auto& output : m_outputs)
        wl_output_release(output->proxy);
    if (m_manager)
        zwlr_screencopy_manager_v1_destroy(m_manager);
    if (m_shm)
        wl_shm_destroy(m_shm);
    if (m_registry)
        wl_registry_destroy(m_registry);
    if (m_display)
        wl_display_disconnect(m_display);
}

const ScreencopyConnection::Output* ScreencopyConnection::output(const QByteArray& name) const {
    for (const auto& output : m_outputs) {
        if (output->name == name)
            return output.get();
    }
    return nullptr;
}

bool ScreencopyConnection::fail(const QString& error) {
    if (m_error.isEmpty())
        m_error = error;
    return false;
}

bool ScreencopyConnection::dispatchUntil(const std::function<bool()>& done,
                                         QDeadlineTimer deadline) {
    if (!m_error.isEmpty())
        return false;
    while (!done()) {
        if (wl_display_prepare_read(m_display) != 0) {
            if (wl_display_dispatch_pending(m_display) < 0)
                return fail(QStringLiteral("the connection to the compositor broke"));
            continue;
        }
        // Requests are small: the socket takes them at once or the compositor is stuck.
        if (wl_display_flush(m_display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(m_display);
            return fail(QStringLiteral("the connection to the compositor broke"));
        }
        pollfd socket{wl_display_get_fd(m_display), POLLIN, 0};
        const int ready = ::poll(&socket, 1, int(std::min<qint64>(deadline.remainingTime(), 1000)));
        if (ready <= 0) {
            wl_display_cancel_read(m_display);
            if (ready < 0 && errno != EINTR)
                return fail(QStringLiteral("the connection to the compositor broke"));
            if (deadline.hasExpired())
                return fail(QStringLiteral("the compositor did not answer in time"));
            continue;
        }
        if (wl_display_read_events(m_display) < 0 || wl_display_dispatch_pending(m_display) < 0)
            return fail(QStringLiteral("the connection to the compositor broke"));
    }
    return true;
}

void ScreencopyConnection::flush() {
    if (m_error.isEmpty())
        wl_display_flush(m_display);
}

bool ScreencopyConnection::roundtrip(QDeadlineTimer deadline) {
    do {
        m_outputBound = false;
        bool answered = false;
        static const wl_callback_listener listener{[](void* data, wl_callback* callback, uint32_t) {
            *static_cast<bool*>(data) = true;
            wl_callback_destroy(callback);
        }};
        wl_callback* callback = wl_display_sync(m_display);
        wl_callback_add_listener(callback, &listener, &answered);
        if (!dispatchUntil([&answered] { return answered; }, deadline)) {
            // Its listener would write to `answered` when it is gone.
            if (!answered)
                wl_callback_destroy(callback);
            return false;
        }
    } while (m_outputBound);
    return true;
}

void ScreencopyConnection::global(void* data, wl_registry* registry, uint32_t name,
                                  const char* interface, uint32_t version) {
    auto* self = static_cast<ScreencopyConnection*>(data);
    const QByteArray kind(interface);
    if (kind == wl_shm_interface.name && !self->m_shm) {
        self->m_shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (kind == zwlr_screencopy_manager_v1_interface.name && !self->m_manager) {
        self->m_manager = static_cast<zwlr_screencopy_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface,
                             std::min(version, managerVersion)));
    } else if (kind == wl_output_interface.name && version >= outputVersion) {
        static const wl_output_listener listener{
            &ScreencopyConnection::outputGeometry,
            [](void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {},
            [](void*, wl_output*) {},
            [](void*, wl_output*, int32_t) {},
            &ScreencopyConnection::outputName,
            [](void*, wl_output*, const char*) {}};
        auto output = std::make_unique<Output>();
        output->global = name;
        output->proxy = static_cast<wl_output*>(
            wl_registry_bind(registry, name, &wl_output_interface, outputVersion));
        wl_output_add_listener(output->proxy, &listener, output.get());
        self->m_outputs.push_back(std::move(output));
        self->m_outputBound = true;
    }
}

void ScreencopyConnection::globalRemove(void* data, wl_registry*, uint32_t name) {
    auto& outputs = static_cast<ScreencopyConnection*>(data)->m_outputs;
    const auto gone = std::find_if(outputs.begin(), outputs.end(),
                                   [name](const auto& output) { return output->global == name; });
    if (gone == outputs.end())
        return;
    wl_output_release((*gone)->proxy);
    outputs.erase(gone);
}

void ScreencopyConnection::outputGeometry(void* data, wl_output*, int32_t, int32_t, int32_t,
                                          int32_t, int32_t, const char*, const char*,
                                          int32_t transform) {
    static_cast<Output*>(data)->transform = transform;
}

void ScreencopyConnection::outputName(void* data, wl_output*, const char* name) {
    static_cast<Output*>(data)->name = name;
}
