/*
 * Builds a message box from an alert, shows it without blocking and suspends the coroutine until
 * the box finishes. The answer gives the pressed button as an offset from
 * AlertAnswer::firstButton, in the order of the alert's titles, along with the text of the
 * optional field.
 */
#include "quonk/platform/qt/MessageBoxPresenter.h"

#include <QCoroSignal>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace {

QMessageBox::Icon iconFor(Alert::Style style) {
    switch (style) {
    case Alert::Style::Information:
        return QMessageBox::Information;
    case Alert::Style::Critical:
        return QMessageBox::Critical;
    case Alert::Style::Warning:
        break;
    }
    return QMessageBox::Warning;
}

} // namespace

QCoro::Task<AlertAnswer> MessageBoxPresenter::present(Alert alert, QWidget* window) {
    // A hidden window cannot carry a dialog: the box then has no parent and blocks the whole
    // application instead.
    const bool onWindow = window && window->isVisible();
    // Deleted here, not on close: the awaited signal resumes this coroutine
    // through an event posted to the box.
    QPointer<QMessageBox> box = new QMessageBox(onWindow ? window : nullptr);
    box->setIcon(iconFor(alert.style));
    box->setText(alert.message);
    box->setInformativeText(alert.informative);
    box->setWindowModality(onWindow ? Qt::WindowModal : Qt::ApplicationModal);

    QList<QAbstractButton*> buttons;
    // An alert without buttons gets an OK, so the list below has at least one entry and first() is
    // valid.
    const QStringList titles = alert.buttons.isEmpty() ? QStringList{"OK"} : alert.buttons;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        // The first button is the default; the last of several is the way out.
        const auto role = i == 0                   ? QMessageBox::AcceptRole
                          : i == titles.size() - 1 ? QMessageBox::RejectRole
                                                   : QMessageBox::ActionRole;
        // Kept in title order, since the box may arrange its buttons differently on screen.
        buttons << box->addButton(titles[i], role);
    }
    box->setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));

    QPointer<QLineEdit> field;
    if (alert.fieldPlaceholder) {
        field = new QLineEdit(box);
        field->setPlaceholderText(*alert.fieldPlaceholder);
        field->setMinimumWidth(230);
        // Below the texts, above the buttons: the button box moves down a row.
        auto* grid = qobject_cast<QGridLayout*>(box->layout());
        auto* buttonBox = box->findChild<QDialogButtonBox*>();
        if (grid && buttonBox) {
            // The last row is taken to be the button box's. With three rows the field goes into
            // row 2 and the buttons into row 3; column 0 stays free beside the field.
            const int row = grid->rowCount() - 1;
            grid->removeWidget(buttonBox);
            grid->addWidget(field, row, 1, 1, grid->columnCount() - 1);
            grid->addWidget(buttonBox, row + 1, 0, 1, grid->columnCount());
        }
    }

    if (onWindow) {
        box->open();
    } else {
        box->show();
    }
    box->raise();
    box->activateWindow();
    if (field) {
        field->setFocus();
    }
    co_await qCoro(box.data(), &QMessageBox::finished);

    AlertAnswer answer;
    // A parent window that is destroyed takes the box with it. The QPointer is then null, and the
    // answer keeps its defaults.
    if (box) {
        const auto index = buttons.indexOf(box->clickedButton());
        // No known clicked button means the last one, the way out: with three buttons, -1 becomes
        // 2.
        answer.button = AlertAnswer::firstButton + int(index < 0 ? buttons.size() - 1 : index);
        if (field) {
            answer.fieldText = field->text();
        }
        // The box may still be handling its own signal here, so it is deleted later, from the
        // event loop.
        box->deleteLater();
    }
    co_return answer;
}
