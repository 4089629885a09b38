#pragma once

#include <QString>

// Whether the desktop lets the application capture other windows.
class ScreenAccess {
public:
    virtual ~ScreenAccess() = default;

    // Without any prompt.
    virtual bool isGranted() = 0;
    // Asks the desktop to prompt the user if it has not done so before;
    // whether access is granted now.
    virtual bool request() = 0;
    // The desktop's page where the user grants access.
    virtual void openSettingsPage() = 0;
    // Where that page is, as the user finds it, e.g. "Settings > Privacy".
    virtual QString settingsPlace() = 0;
};
