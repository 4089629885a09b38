#pragma once

#include <QList>

struct xcb_connection_t;
struct _XCBKeySymbols;

// Presses keys and releases mouse buttons through the XTEST extension on a
// connection of its own, so that a clock started right before a call starts
// at the input event, not at the start of a helper program.
class XTestInput {
public:
    XTestInput();
    ~XTestInput();
    XTestInput(const XTestInput&) = delete;
    XTestInput& operator=(const XTestInput&) = delete;

    bool isReady() const;
    // Each key down in order, then up in reverse; returns once the server has
    // the events.
    bool press(const QList<unsigned int>& keysyms);
    bool releaseButton(int button);

private:
    bool sync();

    xcb_connection_t* m_connection = nullptr;
    _XCBKeySymbols* m_symbols = nullptr;
};
