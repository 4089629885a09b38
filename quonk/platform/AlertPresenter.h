#pragma once

#include "quonk/platform/Alert.h"

#include <QCoroTask>

class QWidget;

// Shows alerts and hands back the user's answer without blocking the event loop.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;

    // On `window` when it is visible (modal for that window only); otherwise
    // free-standing in front of other applications.
    virtual QCoro::Task<AlertAnswer> present(Alert alert, QWidget* window = nullptr) = 0;
};
