#include "quonk/core/LoggingAccountPrompter.h"

#include "quonk/core/Log.h"

void LoggingAccountPrompter::showAccountTab() {
    qCInfo(logger, "Log in on the Account tab of the settings");
}

void LoggingAccountPrompter::showAlert(QString title, QString text) {
    qCInfo(logger, "%s: %s", qUtf8Printable(title), qUtf8Printable(text));
}
