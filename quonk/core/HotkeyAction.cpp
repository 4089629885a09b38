#include "quonk/core/HotkeyAction.h"

namespace HotkeyActions {

const QList<HotkeyAction>& all() {
    static const QList<HotkeyAction> actions{
        HotkeyAction::captureArea, HotkeyAction::captureDesktop,  HotkeyAction::captureWindow,
        HotkeyAction::uploadFile,  HotkeyAction::uploadClipboard, HotkeyAction::toggle};
    return actions;
}

QString rawValue(HotkeyAction action) {
    switch (action) {
    case HotkeyAction::captureArea:
        return QStringLiteral("captureArea");
    case HotkeyAction::captureDesktop:
        return QStringLiteral("captureDesktop");
    case HotkeyAction::captureWindow:
        return QStringLiteral("captureWindow");
    case HotkeyAction::uploadFile:
        return QStringLiteral("uploadFile");
    case HotkeyAction::uploadClipboard:
        return QStringLiteral("uploadClipboard");
    case HotkeyAction::toggle:
        return QStringLiteral("toggle");
    }
    Q_UNREACHABLE();
}

QString title(HotkeyAction action) {
    switch (action) {
    case HotkeyAction::captureArea:
        return QStringLiteral("Capture Area");
    case HotkeyAction::captureDesktop:
        return QStringLiteral("Capture Desktop");
    case HotkeyAction::captureWindow:
        return QStringLiteral("Capture Window");
    case HotkeyAction::uploadFile:
        return QStringLiteral("Upload File");
    case HotkeyAction::uploadClipboard:
        return QStringLiteral("Upload Clipboard");
    case HotkeyAction::toggle:
        return QStringLiteral("Disable quonking");
    }
    Q_UNREACHABLE();
}

Shortcut defaultShortcut(HotkeyAction action) {
    constexpr quint32 optionShiftCmd = Shortcut::optionKey | Shortcut::shiftKey | Shortcut::cmdKey;
    switch (action) {
    case HotkeyAction::captureArea:
        return {21, optionShiftCmd};
    case HotkeyAction::captureDesktop:
        return {20, optionShiftCmd};
    case HotkeyAction::captureWindow:
        return {19, optionShiftCmd};
    case HotkeyAction::uploadFile:
        return {32, optionShiftCmd};
    case HotkeyAction::uploadClipboard:
        return {23, optionShiftCmd};
    case HotkeyAction::toggle:
        return {35, Shortcut::controlKey | Shortcut::optionKey};
    }
    Q_UNREACHABLE();
}

} // namespace HotkeyActions
