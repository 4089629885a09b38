#include "quonk/settings/SettingsAccountPrompter.h"

#include "quonk/settings/SettingsWindowController.h"

void SettingsAccountPrompter::showAccountTab() {
    SettingsWindowController::show(SettingsTab::account);
}

void SettingsAccountPrompter::showAlert(QString title, QString text) {
    SettingsWindowController::shared().showAlert(std::move(title), std::move(text));
}
