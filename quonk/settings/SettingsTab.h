#pragma once

// The settings window's tabs by their place in the tab bar.
enum class SettingsTab {
    general = 0,
    keyBindings = 1,
    account = 2,
    advanced = 3,
    destinations = 4
};
