#pragma once

#include "quonk/core/Shortcut.h"

#include <QList>
#include <QString>

// The six things a global shortcut can do, in the order used everywhere
// (registration, conflict checks, Key Bindings rows, lists of failures).
enum class HotkeyAction {
    captureArea,
    captureDesktop,
    captureWindow,
    uploadFile,
    uploadClipboard,
    toggle
};

namespace HotkeyActions {

const QList<HotkeyAction>& all();
// "captureArea": the suffix of the action's preference key.
QString rawValue(HotkeyAction action);
QString title(HotkeyAction action);
Shortcut defaultShortcut(HotkeyAction action);

} // namespace HotkeyActions
