#pragma once

#include "quonk/core/Shortcut.h"

#include <QList>
#include <QString>

// What a global shortcut, a tray item and `quonk --action NAME` can do.
enum class HotkeyAction {
    captureArea,
    captureDesktop,
    captureWindow,
    uploadFile,
    uploadClipboard,
    toggle,
    captureAreaEdit,
    captureWindowEdit,
    captureDesktopEdit,
    editLastCapture,
    recordArea,
    recordScreen,
    recordWindow,
    stopRecording
};

// Everything the shortcuts, the tray, the Key Bindings tab, the desktop entry
// and the command line know about one action: adding an action is one row.
struct HotkeyActionInfo {
    HotkeyAction action;
    // The suffix of the action's preference key: "captureArea".
    QString rawValue;
    // `quonk --action capture-area` and the desktop entry's action.
    QString commandName;
    // Conflict messages and the desktop's shortcut lists: "Capture Area".
    QString title;
    // The desktop entry's name for it.
    QString commandTitle;
    // The tray item: "Capture Area…".
    QString menuTitle;
    // The Key Bindings row: "Capture Area:".
    QString settingsLabel;
    Shortcut defaultShortcut;
    // A freedesktop icon name for the tray item; empty for none.
    QString icon;
    // Where the tray and the command list put it, smallest first; they keep
    // the orders they had before the table, with room between the rows.
    int trayPlace;
    int commandPlace;
};

namespace HotkeyActions {

// In the order used for registration, conflict checks, Key Bindings rows and
// lists of failures.
const QList<HotkeyAction>& all();
const HotkeyActionInfo& info(HotkeyAction action);
QList<HotkeyAction> inTrayOrder();
QList<HotkeyAction> inCommandOrder();
// "captureArea": the suffix of the action's preference key.
QString rawValue(HotkeyAction action);
QString title(HotkeyAction action);
Shortcut defaultShortcut(HotkeyAction action);

} // namespace HotkeyActions
