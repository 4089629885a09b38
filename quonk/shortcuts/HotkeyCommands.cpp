/*
 * Maps each hot key action to a fixed text name and builds the command line that runs it.
 * HotkeyManager looks up the desktop's bound keys by the same names.
 */
#include "quonk/shortcuts/HotkeyCommands.h"

namespace HotkeyCommands {

QString actionName(HotkeyAction action) {
    switch (action) {
    case HotkeyAction::captureArea:
        return QStringLiteral("capture-area");
    case HotkeyAction::captureDesktop:
        return QStringLiteral("capture-desktop");
    case HotkeyAction::captureWindow:
        return QStringLiteral("capture-window");
    case HotkeyAction::uploadFile:
        return QStringLiteral("upload-file");
    case HotkeyAction::uploadClipboard:
        return QStringLiteral("upload-clipboard");
    case HotkeyAction::toggle:
        break;
    }
    // Also the answer for a value outside the enum.
    return QStringLiteral("toggle-uploads");
}

QString command(HotkeyAction action) {
    return QStringLiteral("quonk --action ") + actionName(action);
}

} // namespace HotkeyCommands
