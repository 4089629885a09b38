#pragma once

#include "quonk/platform/BoundKeys.h"

#include <QObject>
#include <memory>

// The keys GNOME's custom shortcuts bind to `quonk --action NAME`, whoever
// added them, followed as the user changes them in Settings › Keyboard.
class GnomeKeyBindings : public QObject {
    Q_OBJECT
public:
    explicit GnomeKeyBindings(QObject* parent = nullptr);
    ~GnomeKeyBindings() override;

    BoundKeys& keys() { return m_keys; }
    // Reads the shortcuts now and follows their changes; nothing where
    // GNOME's settings schema is not installed.
    void start();

private:
    struct Watch;

    void read();
    void scheduleRead();

    BoundKeys m_keys;
    std::unique_ptr<Watch> m_watch;
    bool m_readPending = false;
};
