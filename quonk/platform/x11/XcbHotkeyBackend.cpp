/*
 * Turns global key combinations into pressed() signals by grabbing them on the X root window.
 * grab() opens the connection on first use, translates the shortcut to keycodes, and asks the
 * server for each keycode with each lock-key variant, keeping the accepted ones under the id in
 * m_grabs. A socket notifier then drives readEvents(), which matches key presses against m_grabs
 * with the lock bits removed. Since m_grabs holds what was actually granted, release() and the
 * destructor undo exactly those grabs.
 */
#include "quonk/platform/x11/XcbHotkeyBackend.h"

#include "quonk/core/Log.h"
#include "quonk/platform/x11/X11KeyMap.h"
#include "quonk/platform/x11/XcbReply.h"

#include <QSocketNotifier>
#include <X11/keysym.h>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

XcbHotkeyBackend::XcbHotkeyBackend(QObject* parent) : HotkeyBackend(parent) {}

XcbHotkeyBackend::~XcbHotkeyBackend() {
    for (auto it = m_grabs.cbegin(); it != m_grabs.cend(); ++it)
        ungrab(*it);
    if (m_keySymbols)
        xcb_key_symbols_free(m_keySymbols);
    // The ungrab requests need the connection, so it is closed last.
    if (m_connection) {
        xcb_flush(m_connection);
        xcb_disconnect(m_connection);
    }
}

// Opens the display once and keeps it. After a failure m_connection stays null, so the next grab()
// tries again.
bool XcbHotkeyBackend::connect() {
    if (m_connection)
        return true;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even when it fails, and that object still has to be
    // disconnected.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        qCCritical(logger, "Couldn't connect to the X display for hot keys");
        return false;
    }
    m_connection = connection;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    m_keySymbols = xcb_key_symbols_alloc(connection);
    m_notifier =
        new QSocketNotifier(xcb_get_file_descriptor(connection), QSocketNotifier::Read, this);
    QObject::connect(m_notifier, &QSocketNotifier::activated, this, &XcbHotkeyBackend::readEvents);
    return true;
}

// Finds which modifier bit NumLock is bound to, since X leaves that to the keyboard mapping. The
// reply is a table of eight rows of keycodes: with 4 per modifier, a match at index 17 is in row 4
// and gives 1 << 4 = 16. Returns 0 when no row holds the key.
quint16 XcbHotkeyBackend::numLockMask() {
    const auto reply = owned(xcb_get_modifier_mapping_reply(
        m_connection, xcb_get_modifier_mapping(m_connection), nullptr));
    if (!reply)
        return 0;
    const std::unique_ptr<xcb_keycode_t, decltype(&std::free)> numLock(
        xcb_key_symbols_get_keycode(m_keySymbols, XK_Num_Lock), &std::free);
    if (!numLock)
        return 0;
    const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(reply.get());
    const int perModifier = reply->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t keycode = map[modifier * perModifier + i];
            for (const xcb_keycode_t* k = numLock.get(); *k != XCB_NO_SYMBOL; ++k) {
                // Unused places in the table are 0 and must not count as a match.
                if (keycode != 0 && keycode == *k)
                    return quint16(1 << modifier);
            }
        }
    }
    return 0;
}

// Returns 0, one of the negative statuses, or the X error code. The id's earlier combination is
// given up first, so after a failure the id holds nothing.
int XcbHotkeyBackend::grab(quint32 id, Shortcut shortcut) {
    release(id);
    if (!connect())
        return noDisplay;
    const std::optional<quint32> keysym = X11KeyMap::keysym(shortcut.keyCode);
    if (!keysym)
        return unknownKey;
    const std::unique_ptr<xcb_keycode_t, decltype(&std::free)> keycodes(
        xcb_key_symbols_get_keycode(m_keySymbols, *keysym), &std::free);
    if (!keycodes || *keycodes == XCB_NO_SYMBOL)
        return unknownKey;

    const quint16 base = X11KeyMap::modifierMask(shortcut.modifiers);
    m_numLock = numLockMask();
    const quint16 numLock = m_numLock;
    // X matches modifiers exactly, so each lock state needs its own grab. With Control (4),
    // CapsLock (2) and NumLock (16) these are 4, 6, 20 and 22.
    QList<quint16> variants{base, quint16(base | XCB_MOD_MASK_LOCK)};
    if (numLock != 0)
        variants += {quint16(base | numLock), quint16(base | numLock | XCB_MOD_MASK_LOCK)};

    // Every request is checked on its own: another client may hold only some
    // of the variants, and then the whole combination counts as refused.
    QList<Grab> done;
    // One keysym can sit on several keycodes, and each of them is grabbed.
    for (const xcb_keycode_t* k = keycodes.get(); *k != XCB_NO_SYMBOL; ++k) {
        for (const quint16 modifiers : std::as_const(variants)) {
            const xcb_void_cookie_t cookie = xcb_grab_key_checked(
                m_connection, 1, m_root, modifiers, *k, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            const auto error = owned(xcb_request_check(m_connection, cookie));
            if (error) {
                // Undoes the variants already granted, so no id is left with half a combination.
                ungrab(done);
                return error->error_code;
            }
            done.append({*k, modifiers});
        }
    }
    m_grabs.insert(id, done);
    // Events that arrived while the replies were awaited sit in xcb's queue.
    readEvents();
    return 0;
}

void XcbHotkeyBackend::release(quint32 id) {
    const auto it = m_grabs.find(id);
    if (it == m_grabs.end())
        return;
    ungrab(*it);
    m_grabs.erase(it);
}

void XcbHotkeyBackend::ungrab(const QList<Grab>& grabs) {
    for (const Grab& g : grabs)
        xcb_ungrab_key(m_connection, g.keycode, m_root, g.modifiers);
    xcb_flush(m_connection);
}

void XcbHotkeyBackend::readEvents() {
    const quint16 locks = XCB_MOD_MASK_LOCK | m_numLock;
    // Drains the queue completely: xcb may already have read events off the socket, and the
    // notifier wouldn't fire again for those.
    while (const auto event = owned(xcb_poll_for_event(m_connection))) {
        const quint8 type = event->response_type & 0x7f;
        if (type == XCB_MAPPING_NOTIFY) {
            auto* mapping = reinterpret_cast<xcb_mapping_notify_event_t*>(event.get());
            // Keeps the symbol table current, so that later grab() calls look keycodes up in the
            // new mapping.
            xcb_refresh_keyboard_mapping(m_keySymbols, mapping);
            if (mapping->request != XCB_MAPPING_POINTER)
                emit keyboardChanged();
            continue;
        }
        if (type != XCB_KEY_PRESS)
            continue;
        const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
        // The bits above 0xff are mouse buttons. With NumLock as 16, a state of 22 becomes 4,
        // plain Control.
        const quint16 state = press->state & 0xff & ~locks;
        for (auto it = m_grabs.cbegin(); it != m_grabs.cend(); ++it) {
            for (const Grab& g : *it) {
                if (g.keycode == press->detail && (g.modifiers & 0xff & ~locks) == state) {
                    emit pressed(it.key());
                    // The variants of an id are equal once the locks are removed, so one match is
                    // enough and the id is reported once per press.
                    break;
                }
            }
        }
    }
}
