/*
 * Declares a presenter whose one coroutine ends once the box finishes.
 */
#pragma once

#include "quonk/platform/AlertPresenter.h"

// Alerts as QMessageBox dialogs.
class MessageBoxPresenter : public AlertPresenter {
public:
    QCoro::Task<AlertAnswer> present(Alert alert, QWidget* window = nullptr) override;
};
