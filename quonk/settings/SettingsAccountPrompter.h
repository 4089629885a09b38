#pragma once

#include "quonk/core/AccountPrompter.h"

// The session's account prompts, shown on the settings window.
class SettingsAccountPrompter : public AccountPrompter {
public:
    void showAccountTab() override;
    void showAlert(QString title, QString text) override;
};
