#include "XTestInput.h"

#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

XTestInput::XTestInput() : m_connection(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(m_connection))
        return;
    m_symbols = xcb_key_symbols_alloc(m_connection);
}

XTestInput::~XTestInput() {
    if (m_symbols)
        xcb_key_symbols_free(m_symbols);
    xcb_disconnect(m_connection);
}

bool XTestInput::isReady() const {
    return m_symbols && xcb_get_extension_data(m_connection, &xcb_test_id)->present;
}

bool XTestInput::press(const QList<unsigned int>& keysyms) {
    QList<xcb_keycode_t> codes;
    for (const unsigned int keysym : keysyms) {
        const std::unique_ptr<xcb_keycode_t, decltype(&std::free)> found(
            xcb_key_symbols_get_keycode(m_symbols, keysym), &std::free);
        if (!found || *found == XCB_NO_SYMBOL)
            return false;
        codes << *found;
    }
    for (const xcb_keycode_t code : codes)
        xcb_test_fake_input(m_connection, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    for (auto code = codes.crbegin(); code != codes.crend(); ++code)
        xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, *code, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                            0);
    return sync();
}

bool XTestInput::releaseButton(int button) {
    xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, xcb_button_t(button), XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
    return sync();
}

bool XTestInput::sync() {
    // A round trip: the server has handled every request before it answers.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    return !xcb_connection_has_error(m_connection);
}
