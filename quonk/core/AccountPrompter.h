#pragma once

#include <QString>

// What the session needs of the settings window.
class AccountPrompter {
public:
    virtual ~AccountPrompter() = default;

    // Opens the settings window (made if needed) on its Account tab.
    virtual void showAccountTab() = 0;
    // The settings window's alert: a sheet on it when it is visible.
    virtual void showAlert(QString title, QString text) = 0;
};
