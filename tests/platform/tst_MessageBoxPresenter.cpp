// Alerts as real message boxes, answered with real clicks and typing (offscreen).
#include "quonk/platform/qt/MessageBoxPresenter.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

QMessageBox* openBox() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

QPushButton* buttonTitled(QMessageBox* box, const QString& title) {
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == title) {
            return qobject_cast<QPushButton*>(button);
        }
    }
    return nullptr;
}

} // namespace

class MessageBoxPresenterTest : public QObject {
    Q_OBJECT
    MessageBoxPresenter presenter;

    // Starts the alert, lets `answer` act on the open box, returns the answer.
    AlertAnswer run(Alert alert, QWidget* window, const std::function<void(QMessageBox*)>& answer) {
        std::optional<AlertAnswer> result;
        auto task = [&]() -> QCoro::Task<> { result = co_await presenter.present(alert, window); };
        auto running = task();
        QMessageBox* box = nullptr;
        if (!QTest::qWaitFor([&] { return (box = openBox()) != nullptr; }, 5000)) {
            qFatal("no alert shown");
        }
        answer(box);
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 5000)) {
            qFatal("no answer");
        }
        return *result;
    }

private slots:
    void buttonsAnswerInOrder_data() {
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<int>("answer");
        QTest::newRow("first") << QStringList{"Install", "Later"} << "Install" << 1000;
        QTest::newRow("second") << QStringList{"Install", "Later"} << "Later" << 1001;
        QTest::newRow("third of three") << QStringList{"A", "B", "C"} << "C" << 1002;
        QTest::newRow("default OK") << QStringList{} << "OK" << 1000;
    }
    void buttonsAnswerInOrder() {
        QFETCH(QStringList, buttons);
        QFETCH(QString, clicked);
        QFETCH(int, answer);
        const AlertAnswer got = run(
            {"Title", "Text", buttons, {}, Alert::Style::Warning}, nullptr, [&](QMessageBox* box) {
                QCOMPARE(box->text(), QString("Title"));
                QCOMPARE(box->informativeText(), QString("Text"));
                QCOMPARE(box->windowModality(), Qt::ApplicationModal);
                QTest::mouseClick(buttonTitled(box, clicked), Qt::LeftButton);
            });
        QCOMPARE(got.button, answer);
    }

    void fieldTextComesBackAndReturnChoosesTheDefault() {
        const AlertAnswer got =
            run({"Two-factor login", "Enter the code", {"Log In", "Cancel"}, "123456", {}}, nullptr,
                [](QMessageBox* box) {
                    auto* field = box->findChild<QLineEdit*>();
                    QVERIFY(field);
                    // The field sits above the buttons, never over them.
                    box->adjustSize();
                    const QRect fieldRect(field->mapTo(box, QPoint()), field->size());
                    for (QAbstractButton* button : box->buttons()) {
                        const QRect buttonRect(button->mapTo(box, QPoint()), button->size());
                        QVERIFY(!fieldRect.intersects(buttonRect));
                        QVERIFY(fieldRect.bottom() < buttonRect.top());
                    }
                    QCOMPARE(field->placeholderText(), QString("123456"));
                    QTest::keyClicks(field, "654321");
                    QTest::keyClick(field, Qt::Key_Return);
                });
        QCOMPARE(got.button, 1000);
        QCOMPARE(got.fieldText, QString("654321"));
    }

    void escapeIsTheLastButton() {
        const AlertAnswer got = run({"Quit?", {}, {"Quit", "Cancel"}, {}, {}}, nullptr,
                                    [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
        QCOMPARE(got.button, 1001);
    }

    void visibleWindowGetsAWindowModalAlert() {
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        run({"On the window", {}, {}, {}, {}}, &window, [&](QMessageBox* box) {
            QCOMPARE(box->parentWidget(), &window);
            QCOMPARE(box->windowModality(), Qt::WindowModal);
            box->accept();
        });
        QWidget hidden;
        run({"Free-standing", {}, {}, {}, {}}, &hidden, [](QMessageBox* box) {
            QCOMPARE(box->parentWidget(), nullptr);
            box->accept();
        });
    }
};

QTEST_MAIN(MessageBoxPresenterTest)
#include "tst_MessageBoxPresenter.moc"
