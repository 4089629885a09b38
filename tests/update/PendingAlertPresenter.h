/*
 * Suspends present() on the answered signal after recording the alert, so a test can examine the
 * state behind an open alert and then resume it through answer().
 */
#pragma once

#include "quonk/platform/AlertPresenter.h"

#include <QCoroSignal>
#include <QList>
#include <QObject>

// Keeps each alert open until the test answers it.
class PendingAlertPresenter : public QObject, public AlertPresenter {
    Q_OBJECT
public:
    QCoro::Task<AlertAnswer> present(Alert alert, QWidget* = nullptr) override {
        shown.append(alert);
        co_await qCoro(this, &PendingAlertPresenter::answered);
        co_return AlertAnswer{m_button, {}};
    }

    void answer(int button) {
        // The button is stored before the signal, because the resumed coroutine reads m_button.
        m_button = button;
        emit answered();
    }

    QList<Alert> shown;

signals:
    void answered();

private:
    int m_button = AlertAnswer::firstButton;
};
