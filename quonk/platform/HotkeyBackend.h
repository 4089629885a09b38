#pragma once

#include "quonk/core/Shortcut.h"

#include <QList>
#include <QObject>
#include <QString>

// System-wide key combinations: each grabbed under an id of the caller's
// choosing; a press of one is reported with that id through the event loop.
class HotkeyBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // 0 when the combination is now held; otherwise a non-zero status saying
    // why not (another program holds it, the key is not on this keyboard, …).
    virtual int grab(quint32 id, Shortcut shortcut) = 0;
    virtual void release(quint32 id) = 0;

signals:
    void pressed(quint32 id);
    // Keys moved (another layout): every combination needs grabbing again.
    void keyboardChanged();
    // Combinations the desktop turned down after grab() had accepted them.
    void refused(QList<quint32> ids);
};
