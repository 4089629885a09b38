#pragma once

#include <functional>

class AlertPresenter;
class HotkeyControl;
class LoginItemService;

// The desktop and the other subsystems as the settings window reaches them,
// handed over once at start-up. Absent seams are the application's own
// (message boxes, XDG autostart, HotkeyManager, ScreenPermission, the
// system beep); absent menu hooks are skipped.
struct SettingsServices {
    AlertPresenter* alerts = nullptr;
    LoginItemService* loginItem = nullptr;
    HotkeyControl* hotkeys = nullptr;
    // The system's alert sound.
    std::function<void()> beep;
    // Whether the application may capture other applications' windows.
    std::function<bool()> screenAccess;
    std::function<void()> openScreenSettings;
    // The tray menu shows the shortcuts as key hints.
    std::function<void()> shortcutsChanged;
    // The recent uploads, fetched again after the API server changed.
    std::function<void()> refreshHistory;
};
