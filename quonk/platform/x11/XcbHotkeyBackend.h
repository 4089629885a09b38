#pragma once

#include "quonk/platform/HotkeyBackend.h"

#include <QHash>
#include <QList>

class QSocketNotifier;
struct xcb_connection_t;
struct _XCBKeySymbols;

// Grabs combinations on the root window of the X display over its own xcb
// connection, once for every lock-key state (NumLock, CapsLock) so that the
// combination works whatever those locks are.
class XcbHotkeyBackend : public HotkeyBackend {
    Q_OBJECT
public:
    // Statuses of grab() besides the X error code of a refused grab.
    static constexpr int noDisplay = -1;
    static constexpr int unknownKey = -2;

    explicit XcbHotkeyBackend(QObject* parent = nullptr);
    ~XcbHotkeyBackend() override;

    int grab(quint32 id, Shortcut shortcut) override;
    void release(quint32 id) override;

private:
    struct Grab {
        quint8 keycode;
        quint16 modifiers;
    };

    bool connect();
    quint16 numLockMask();
    void readEvents();
    void ungrab(const QList<Grab>& grabs);

    xcb_connection_t* m_connection = nullptr;
    _XCBKeySymbols* m_keySymbols = nullptr;
    quint32 m_root = 0;
    quint16 m_numLock = 0;
    QSocketNotifier* m_notifier = nullptr;
    // Every grab of an id, lock variants included.
    QHash<quint32, QList<Grab>> m_grabs;
};
