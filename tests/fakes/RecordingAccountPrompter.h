#pragma once

#include "quonk/core/AccountPrompter.h"

#include <QStringList>

// Keeps the calls in order: "account tab", or "alert " with title and text.
class RecordingAccountPrompter : public AccountPrompter {
public:
    void showAccountTab() override { calls.append(QStringLiteral("account tab")); }
    void showAlert(QString title, QString text) override {
        calls.append(QStringLiteral("alert %1 / %2").arg(title, text));
    }

    QStringList calls;
};
