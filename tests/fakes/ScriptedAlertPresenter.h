#pragma once

#include "quonk/platform/AlertPresenter.h"

#include <QList>

// Records every alert and answers from a queue (the first button when empty).
class ScriptedAlertPresenter : public AlertPresenter {
public:
    QCoro::Task<AlertAnswer> present(Alert alert, QWidget* window = nullptr) override {
        shown.append(alert);
        windows.append(window);
        co_return answers.isEmpty() ? AlertAnswer{} : answers.takeFirst();
    }

    QList<Alert> shown;
    QList<QWidget*> windows;
    QList<AlertAnswer> answers;
};
