#include "quonk/core/HotkeyAction.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace HotkeyActions {

namespace {

constexpr quint32 optionShiftCmd = Shortcut::optionKey | Shortcut::shiftKey | Shortcut::cmdKey;

const QList<HotkeyActionInfo>& table() {
    static const QList<HotkeyActionInfo> rows{
        {.action = HotkeyAction::captureArea,
         .rawValue = u"captureArea"_s,
         .commandName = u"capture-area"_s,
         .title = u"Capture Area"_s,
         .commandTitle = u"Capture Area"_s,
         .menuTitle = u"Capture Area…"_s,
         .settingsLabel = u"Capture Area:"_s,
         .defaultShortcut = {21, optionShiftCmd},
         .icon = u"edit-select"_s,
         .trayPlace = 30,
         .commandPlace = 10},
        {.action = HotkeyAction::captureDesktop,
         .rawValue = u"captureDesktop"_s,
         .commandName = u"capture-desktop"_s,
         .title = u"Capture Desktop"_s,
         .commandTitle = u"Capture Desktop"_s,
         .menuTitle = u"Capture Desktop"_s,
         .settingsLabel = u"Capture full screen:"_s,
         .defaultShortcut = {20, optionShiftCmd},
         .icon = u"video-display"_s,
         .trayPlace = 20,
         .commandPlace = 30},
        {.action = HotkeyAction::captureWindow,
         .rawValue = u"captureWindow"_s,
         .commandName = u"capture-window"_s,
         .title = u"Capture Window"_s,
         .commandTitle = u"Capture Window"_s,
         .menuTitle = u"Capture Window…"_s,
         .settingsLabel = u"Capture window:"_s,
         .defaultShortcut = {19, optionShiftCmd},
         .icon = u"window"_s,
         .trayPlace = 10,
         .commandPlace = 20},
        {.action = HotkeyAction::uploadFile,
         .rawValue = u"uploadFile"_s,
         .commandName = u"upload-file"_s,
         .title = u"Upload File"_s,
         .commandTitle = u"Upload File"_s,
         .menuTitle = u"Upload File…"_s,
         .settingsLabel = u"Upload File:"_s,
         .defaultShortcut = {32, optionShiftCmd},
         .icon = u"document-send"_s,
         .trayPlace = 60,
         .commandPlace = 40},
        {.action = HotkeyAction::uploadClipboard,
         .rawValue = u"uploadClipboard"_s,
         .commandName = u"upload-clipboard"_s,
         .title = u"Upload Clipboard"_s,
         .commandTitle = u"Upload Clipboard"_s,
         .menuTitle = u"Upload Clipboard"_s,
         .settingsLabel = u"Upload Clipboard:"_s,
         .defaultShortcut = {23, optionShiftCmd},
         .icon = u""_s,
         .trayPlace = 50,
         .commandPlace = 50},
        {.action = HotkeyAction::toggle,
         .rawValue = u"toggle"_s,
         .commandName = u"toggle-uploads"_s,
         .title = u"Disable quonking"_s,
         .commandTitle = u"Disable or Enable quonking"_s,
         .menuTitle = u"Disable quonking"_s,
         .settingsLabel = u"Toggle quonk functionality:"_s,
         .defaultShortcut = {35, Shortcut::controlKey | Shortcut::optionKey},
         .icon = u""_s,
         .trayPlace = 90,
         .commandPlace = 60},
        {.action = HotkeyAction::captureAreaEdit,
         .rawValue = u"captureAreaEdit"_s,
         .commandName = u"capture-area-edit"_s,
         .title = u"Capture Area and Edit"_s,
         .commandTitle = u"Capture Area and Edit"_s,
         .menuTitle = u"Capture Area and Edit…"_s,
         .settingsLabel = u"Capture Area and edit:"_s,
         .defaultShortcut = {21, optionShiftCmd | Shortcut::controlKey},
         .icon = u"edit-select"_s,
         .trayPlace = 40,
         .commandPlace = 70},
        {.action = HotkeyAction::captureWindowEdit,
         .rawValue = u"captureWindowEdit"_s,
         .commandName = u"capture-window-edit"_s,
         .title = u"Capture Window and Edit"_s,
         .commandTitle = u"Capture Window and Edit"_s,
         .menuTitle = u"Capture Window and Edit…"_s,
         .settingsLabel = u"Capture window and edit:"_s,
         .defaultShortcut = {19, optionShiftCmd | Shortcut::controlKey},
         .icon = u"window"_s,
         .trayPlace = 41,
         .commandPlace = 71},
        {.action = HotkeyAction::captureDesktopEdit,
         .rawValue = u"captureDesktopEdit"_s,
         .commandName = u"capture-desktop-edit"_s,
         .title = u"Capture Desktop and Edit"_s,
         .commandTitle = u"Capture Desktop and Edit"_s,
         .menuTitle = u"Capture Desktop and Edit…"_s,
         .settingsLabel = u"Capture full screen and edit:"_s,
         .defaultShortcut = {20, optionShiftCmd | Shortcut::controlKey},
         .icon = u"video-display"_s,
         .trayPlace = 42,
         .commandPlace = 72},
        {.action = HotkeyAction::editLastCapture,
         .rawValue = u"editLastCapture"_s,
         .commandName = u"edit-last-capture"_s,
         .title = u"Edit Last Capture"_s,
         .commandTitle = u"Edit Last Capture"_s,
         .menuTitle = u"Edit Last Capture…"_s,
         .settingsLabel = u"Edit last capture:"_s,
         .defaultShortcut = {14, optionShiftCmd},
         .icon = u"document-edit"_s,
         .trayPlace = 43,
         .commandPlace = 73},
        {.action = HotkeyAction::recordArea,
         .rawValue = u"recordArea"_s,
         .commandName = u"record-area"_s,
         .title = u"Record Area"_s,
         .commandTitle = u"Record Area"_s,
         .menuTitle = u"Record Area…"_s,
         .settingsLabel = u"Record area:"_s,
         .defaultShortcut = {15, optionShiftCmd},
         .icon = u"media-record"_s,
         .trayPlace = 44,
         .commandPlace = 74},
        {.action = HotkeyAction::recordScreen,
         .rawValue = u"recordScreen"_s,
         .commandName = u"record-screen"_s,
         .title = u"Record Screen"_s,
         .commandTitle = u"Record Screen"_s,
         .menuTitle = u"Record Screen"_s,
         .settingsLabel = u"Record screen:"_s,
         .defaultShortcut = {15, optionShiftCmd | Shortcut::controlKey},
         .icon = u"media-record"_s,
         .trayPlace = 45,
         .commandPlace = 75},
        {.action = HotkeyAction::recordWindow,
         .rawValue = u"recordWindow"_s,
         .commandName = u"record-window"_s,
         .title = u"Record Window"_s,
         .commandTitle = u"Record Window"_s,
         .menuTitle = u"Record Window…"_s,
         .settingsLabel = u"Record window:"_s,
         .defaultShortcut = {13, optionShiftCmd},
         .icon = u"media-record"_s,
         .trayPlace = 46,
         .commandPlace = 76},
        {.action = HotkeyAction::stopRecording,
         .rawValue = u"stopRecording"_s,
         .commandName = u"stop-recording"_s,
         .title = u"Stop Recording"_s,
         .commandTitle = u"Stop Recording"_s,
         .menuTitle = u"Stop Recording"_s,
         .settingsLabel = u"Stop recording:"_s,
         .defaultShortcut = {1, optionShiftCmd},
         .icon = u"media-playback-stop"_s,
         .trayPlace = 47,
         .commandPlace = 77},
    };
    return rows;
}

QList<HotkeyAction> sortedBy(int HotkeyActionInfo::*place) {
    QList<HotkeyActionInfo> rows = table();
    std::ranges::sort(rows, {}, place);
    QList<HotkeyAction> actions;
    for (const HotkeyActionInfo& row : rows)
        actions << row.action;
    return actions;
}

} // namespace

const QList<HotkeyAction>& all() {
    static const QList<HotkeyAction> actions = [] {
        QList<HotkeyAction> list;
        for (const HotkeyActionInfo& row : table())
            list << row.action;
        return list;
    }();
    return actions;
}

const HotkeyActionInfo& info(HotkeyAction action) {
    const QList<HotkeyActionInfo>& rows = table();
    const auto row = std::ranges::find(rows, action, &HotkeyActionInfo::action);
    Q_ASSERT(row != rows.end());
    return *row;
}

QList<HotkeyAction> inTrayOrder() {
    return sortedBy(&HotkeyActionInfo::trayPlace);
}

QList<HotkeyAction> inCommandOrder() {
    return sortedBy(&HotkeyActionInfo::commandPlace);
}

QString rawValue(HotkeyAction action) {
    return info(action).rawValue;
}

QString title(HotkeyAction action) {
    return info(action).title;
}

Shortcut defaultShortcut(HotkeyAction action) {
    return info(action).defaultShortcut;
}

} // namespace HotkeyActions
