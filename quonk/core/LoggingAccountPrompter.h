#pragma once

#include "quonk/core/AccountPrompter.h"

// Stands in where there is no settings window (the command line, headless
// runs): the prompts become log lines.
class LoggingAccountPrompter : public AccountPrompter {
public:
    void showAccountTab() override;
    void showAlert(QString title, QString text) override;
};
