#pragma once

#include "quonk/settings/DesktopKeys.h"

#include <functional>
#include <optional>

class AlertPresenter;
class HotkeyControl;
class LoginItemService;

// The desktop and the other subsystems as the settings window reaches them,
// handed over once at start-up by the composition root. The seams and the
// screen-access hooks are needed; an absent beep is the system's, an absent
// quit ends the application's event loop, an absent refreshHistory is skipped.
struct SettingsServices {
    AlertPresenter* alerts = nullptr;
    LoginItemService* loginItem = nullptr;
    HotkeyControl* hotkeys = nullptr;
    // The system's alert sound.
    std::function<void()> beep;
    // Ctrl+Q in the window.
    std::function<void()> quit;
    // Whether the application may capture other applications' windows.
    std::function<bool()> screenAccess;
    std::function<void()> openScreenSettings;
    // The recent uploads, fetched again after the API server changed.
    std::function<void()> refreshHistory;
    // Absent: quonk grabs the keys itself and the Key Bindings tab records them.
    std::optional<DesktopKeys> desktopKeys = std::nullopt;
};
