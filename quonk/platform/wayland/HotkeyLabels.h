#pragma once

#include <QHash>
#include <QString>

// How the desktop lists one of quonk's shortcuts in its own settings: a name
// that stays the same across versions ("capture-area") and a description.
struct HotkeyLabel {
    QString name;
    QString description;
};

// By the id that grab() takes.
using HotkeyLabels = QHash<quint32, HotkeyLabel>;
