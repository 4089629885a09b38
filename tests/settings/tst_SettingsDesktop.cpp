// The settings window on a real X server: screenshots of every tab, a check
// that no control is cut off or covers another at the fixed size, and logins
// typed with xdotool against the reference server, with the key ending up in
// a real gnome-keyring.
#include "AwaitTask.h"
#include "KeyringProcess.h"
#include "OtherXClient.h"
#include "ServerProcess.h"
#include "quonk/capture/ScreenPermission.h"
#include "quonk/core/Prefs.h"
#include "quonk/core/SecretServiceStore.h"
#include "quonk/core/Session.h"
#include "quonk/platform/freedesktop/XdgAutostart.h"
#include "quonk/platform/qt/MessageBoxPresenter.h"
#include "quonk/platform/x11/XcbHotkeyBackend.h"
#include "quonk/settings/SettingsWindowController.h"
#include "quonk/shortcuts/HotkeyManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace {

// Returns once the tool has exited. The application may not have handled the events by then, so
// callers poll for the effect.
void xdotool(const QStringList& args) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), args);
    QVERIFY(tool.waitForFinished(10000));
    QCOMPARE(tool.exitCode(), 0);
}

// The exit code isn't checked: a lookup that finds nothing gives an empty string, which lets
// callers poll until the key appears.
QString secretTool(const QStringList& args) {
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), args);
    tool.waitForFinished();
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// The box belongs to the application, so the tests find it among the top-level widgets. Null means
// that none is visible, which also serves to wait for one to close.
QMessageBox* openBox() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

// The controls the user sees on a page: labels, buttons and fields.
QList<QWidget*> visibleControls(QWidget* page) {
    // Searches nested widgets too. isVisibleTo(page) leaves out controls inside a hidden box, such
    // as the login form while the account is shown.
    QList<QWidget*> controls;
    for (QWidget* widget : page->findChildren<QWidget*>())
        if (widget->isVisibleTo(page) &&
            (qobject_cast<QLabel*>(widget) || qobject_cast<QAbstractButton*>(widget) ||
             qobject_cast<QLineEdit*>(widget)))
            controls << widget;
    return controls;
}

} // namespace

// The tests run in the order of their declaration and build on one another: the login of one is
// the starting point of the next, and window, session and keyring last for the whole run.
class tst_SettingsDesktop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void loggedOutTabs();
    void loginTypedIntoTheWindow();
    void loggedInTabs();
    void twoFactorLoginTypedIntoTheAlert();
    void recordedShortcutWorksAndARefusalRollsBack();

private:
    void shootEveryTab(const QString& state);
    void activate(QWidget* widget);

    KeyringProcess keyring;
    SecretServiceStore store;
    XcbHotkeyBackend hotkeys;
    QList<HotkeyAction> pressed;
    std::unique_ptr<ServerProcess> server;
    // Borrowed from the shared controller, not owned; both stay null if initTestCase stops early.
    SettingsWindowController* window = nullptr;
    QTabWidget* tabs = nullptr;
};

// The keyring and the server come up before the session and the preferences are pointed at them.
void tst_SettingsDesktop::initTestCase() {
    QVERIFY(keyring.start());

    server = std::make_unique<ServerProcess>();
    QVERIFY2(server->isRunning(), qPrintable(server->log()));
    QVERIFY(
        !server->addUser(QStringLiteral("ann@example.com"), QStringLiteral("password1")).isEmpty());

    Prefs::registerDefaults();
    Prefs::set(Prefs::Key::apiURL, server->url());
    Prefs::set(Prefs::Key::webURL, server->url());
    Session::shared().setUp(&store, nullptr, std::chrono::milliseconds(0));
    HotkeyManager::shared().setUp({&hotkeys});
    connect(&HotkeyManager::shared(), &HotkeyManager::actionPressed, this,
            [this](HotkeyAction action) { pressed << action; });
    QVERIFY(HotkeyManager::shared().start().isEmpty());
    // The application's own services throughout.
    static MessageBoxPresenter messageBoxes;
    static XdgAutostart autostart;
    SettingsServices services;
    services.alerts = &messageBoxes;
    services.loginItem = &autostart;
    services.hotkeys = &HotkeyManager::shared();
    services.screenAccess = &ScreenPermission::isGranted;
    services.openScreenSettings = &ScreenPermission::openSettings;
    SettingsWindowController::setUp(std::move(services));
    // Fetched after setUp has taken the services.
    window = &SettingsWindowController::shared();
    tabs = window->findChild<QTabWidget*>();
}

void tst_SettingsDesktop::cleanupTestCase() {
    // QTest calls this even when initTestCase failed, possibly before the window was fetched.
    if (window)
        window->close();
    HotkeyManager::shared().unregisterAll();
    // The session's credentials are in the keyring, so the logout has to finish before the keyring
    // stops.
    awaitTask(Session::shared().logOut());
    keyring.stop();
}

// xdotool sends keys to whichever window has the focus. The tool waits for the X server's side of
// the activation, and the poll then waits until Qt has noticed it.
void tst_SettingsDesktop::activate(QWidget* widget) {
    xdotool({"windowactivate", "--sync", QString::number(widget->winId())});
    QTRY_VERIFY(widget->isActiveWindow());
}

// Shows each tab in turn, saves a picture and measures the controls. state goes into the file
// name, so the logged-out and logged-in pictures don't overwrite each other.
void tst_SettingsDesktop::shootEveryTab(const QString& state) {
    const QDir artifacts(qEnvironmentVariable("QUONK_ARTIFACTS", QDir::currentPath()));
    for (int i = 0; i < tabs->count(); ++i) {
        // The cast needs the values of SettingsTab to follow the order of the tabs, starting at 0.
        SettingsWindowController::show(SettingsTab(i));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->size(), QSize(520, 470));
        QWidget* page = tabs->widget(i);
        QTest::qWait(50);
        // For the state "logged-out", a tab titled "Key Bindings" gives
        // settings-logged-out-key-bindings.png.
        const QString name = QStringLiteral("settings-%1-%2.png")
                                 .arg(state, tabs->tabText(i).toLower().replace(u' ', u'-'));
        QVERIFY(window->grab().save(artifacts.filePath(name)));

        const QRect pageArea = page->rect();
        const QList<QWidget*> controls = visibleControls(page);
        // Without this, a page on which nothing was found would pass every check in the loop.
        QVERIFY(!controls.isEmpty());
        QList<QRect> placed;
        for (QWidget* control : controls) {
            // A control's own position is relative to its parent, which may be a group box, so it
            // is mapped to the page to make all rectangles comparable.
            const QRect area(control->mapTo(page, QPoint(0, 0)), control->size());
            const QString what = QStringLiteral("%1 \"%2\" on %3")
                                     .arg(QString::fromLatin1(control->metaObject()->className()),
                                          control->property("text").toString(), name);
            QVERIFY2(pageArea.contains(area), qPrintable(what + " leaves the page"));
            // Buttons and one-line labels show their whole text; fields
            // have room for a few characters.
            const auto* label = qobject_cast<QLabel*>(control);
            // Wrapping labels and line edits prefer more room than they need, so the smaller
            // minimum applies to them; for the rest the preferred size is the limit.
            const QSize needed = qobject_cast<QLineEdit*>(control) || (label && label->wordWrap())
                                     ? control->minimumSizeHint()
                                     : control->sizeHint();
            QVERIFY2(control->width() >= needed.width() && control->height() >= needed.height(),
                     qPrintable(what + " is cut off"));
            // Each control is compared with those placed before it, which covers every pair once.
            // Rectangles that merely touch pass: columns 0 to 9 and 10 to 19 share no pixel.
            for (const QRect& other : placed)
                QVERIFY2(!other.intersects(area), qPrintable(what + " overlaps another control"));
            // Only leaves count: a group box holds its controls.
            placed << area;
        }
    }
}

void tst_SettingsDesktop::loggedOutTabs() {
    shootEveryTab(QStringLiteral("logged-out"));
}

void tst_SettingsDesktop::loginTypedIntoTheWindow() {
    SettingsWindowController::show(SettingsTab::account);
    activate(window);
    auto* email = window->findChild<QLineEdit*>(QStringLiteral("emailField"));
    // The address is typed without a click into the field, so the tab itself must have given it
    // the focus.
    QTRY_VERIFY(email->hasFocus());
    xdotool({"type", "--delay", "15", "ann@example.com"});
    // Depends on the password field following the e-mail field in the tab order.
    xdotool({"key", "Tab"});
    xdotool({"type", "--delay", "15", "password1"});
    xdotool({"key", "Return"});
    QTRY_VERIFY_WITH_TIMEOUT(Session::shared().isLoggedIn(), 15000);

    // The server's own record of the key is the reference for both the keyring and the label.
    const QString key = server->apiKey(QStringLiteral("ann@example.com"));
    QVERIFY(!key.isEmpty());
    // Reads the keyring through a separate program, so the key must really be stored there under
    // these attributes. Polled, as storing may finish after the login.
    QTRY_COMPARE(secretTool({"lookup", "server", "in.quonk.mac", "user", "apikey"}), key);
    QCOMPARE(window->findChild<QLabel*>(QStringLiteral("emailValue"))->text(),
             QStringLiteral("ann@example.com"));
    QCOMPARE(window->findChild<QLabel*>(QStringLiteral("apiKeyValue"))->text(), key);
    QVERIFY(window->findChild<QWidget*>(QStringLiteral("accountBox"))->isVisible());
    QVERIFY(window->findChild<QLineEdit*>(QStringLiteral("passwordField"))->text().isEmpty());
}

void tst_SettingsDesktop::loggedInTabs() {
    // Needs the login of the test before; run alone, this test stops here.
    QVERIFY(Session::shared().isLoggedIn());
    shootEveryTab(QStringLiteral("logged-in"));
}

void tst_SettingsDesktop::twoFactorLoginTypedIntoTheAlert() {
    const QString email = QStringLiteral("bob@example.com");
    QVERIFY(!server->addUser(email, QStringLiteral("password2")).isEmpty());
    // The secret from which the code is computed further down. That code is taken 30 seconds
    // ahead, which is one time step: second 1000 lies in step 33 and second 1030 in step 34.
    const QString secret = server->enableTwoFactor(email, QStringLiteral("password2"));
    QVERIFY(!secret.isEmpty());
    // The account box is showing after the earlier tests; logging out brings the login form back.
    QTest::mouseClick(window->findChild<QAbstractButton*>(QStringLiteral("logoutButton")),
                      Qt::LeftButton);
    QTRY_VERIFY(!Session::shared().isLoggedIn());

    SettingsWindowController::show(SettingsTab::account);
    activate(window);
    auto* emailField = window->findChild<QLineEdit*>(QStringLiteral("emailField"));
    // Typing replaces a selection, so an address left in the field doesn't end up in front of the
    // new one.
    emailField->selectAll();
    xdotool({"type", "--delay", "15", email});
    xdotool({"key", "Tab"});
    xdotool({"type", "--delay", "15", "password2"});
    xdotool({"key", "Return"});

    QMessageBox* box = nullptr;
    // The assignment is repeated on each poll and leaves the box in the variable once it is found.
    QTRY_VERIFY_WITH_TIMEOUT((box = openBox()) != nullptr, 15000);
    QCOMPARE(box->text(), QStringLiteral("Two-factor login"));
    // The form stays locked while the code is being asked for.
    QVERIFY(!emailField->isEnabled());
    // The keys for the code have to go to the alert, so the focus moves there from the settings
    // window.
    activate(box);
    QTest::qWait(100);
    const QDir artifacts(qEnvironmentVariable("QUONK_ARTIFACTS", QDir::currentPath()));
    QVERIFY(box->grab().save(artifacts.filePath(QStringLiteral("settings-two-factor-code.png"))));
    // The code enabling two-factor login used this time step up.
    xdotool({"type", "--delay", "15",
             ServerProcess::totpCode(secret, QDateTime::currentSecsSinceEpoch() + 30)});
    // Return presses the alert's default button, so the code is submitted without the mouse.
    xdotool({"key", "Return"});

    QTRY_VERIFY_WITH_TIMEOUT(Session::shared().isLoggedIn(), 15000);
    // The stored address and key must now be those of the second account, not what the first login
    // left.
    QCOMPARE(Prefs::string(Prefs::Key::email), email);
    QTRY_COMPARE(secretTool({"lookup", "server", "in.quonk.mac", "user", "apikey"}),
                 server->apiKey(email));
    // Once the key is stored the dialogue is over.
    QTRY_VERIFY(emailField->isEnabled());
}

// Real key presses into the recorder, the real hot key manager behind it.
void tst_SettingsDesktop::recordedShortcutWorksAndARefusalRollsBack() {
    SettingsWindowController::show(SettingsTab::keyBindings);
    activate(window);
    auto* button = window->findChild<QPushButton*>(QStringLiteral("recorder.captureArea"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(button->text(), QStringLiteral("Press some keys..."));
    // While a recorder listens, the global keys are released, those of other actions included.
    // Otherwise pressing one of them would trigger its action instead of reaching the recorder.
    QVERIFY(HotkeyManager::shared().isSuspended());
    QVERIFY(!HotkeyManager::shared().isRegistered(HotkeyAction::captureDesktop));
    xdotool({"key", "super+alt+shift+7"});
    // The preference stores the shortcut as a pair of numbers, while the button shows it by key
    // names; both must describe the press just made.
    QTRY_COMPARE(Prefs::string(Prefs::shortcutKey(HotkeyAction::captureArea)),
                 QStringLiteral("26:2816"));
    QCOMPARE(button->text(), QStringLiteral("Meta+Alt+Shift+7"));
    // Recording is over, so the new shortcut and those of the other actions are grabbed again.
    QVERIFY(!HotkeyManager::shared().isSuspended());
    QVERIFY(HotkeyManager::shared().isRegistered(HotkeyAction::captureArea));
    QVERIFY(HotkeyManager::shared().isRegistered(HotkeyAction::captureDesktop));
    // Drops anything noted so far, so the list below shows that a single press triggers exactly
    // one action.
    pressed.clear();
    xdotool({"key", "super+alt+shift+7"});
    QTRY_COMPARE(pressed, QList<HotkeyAction>{HotkeyAction::captureArea});

    // Held with CapsLock only, so that the plain press still reaches the
    // window, while quonk, grabbing every lock variant, is refused.
    OtherXClient other;
    // X lets one client at a time hold a given key and modifier combination, so this one grab is
    // enough to make quonk's fail.
    QVERIFY(other.grab(XK_k, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_LOCK));
    QTest::mouseClick(button, Qt::LeftButton);
    xdotool({"key", "ctrl+alt+k"});
    QMessageBox* box = nullptr;
    QTRY_VERIFY((box = openBox()) != nullptr);
    QCOMPARE(box->text(), QStringLiteral("Shortcut unavailable"));
    QCOMPARE(box->informativeText(),
             QStringLiteral("Ctrl+Alt+K is already used by another app, so quonk can't use it."));
    // The refused shortcut leaves no trace: preference, button text and registration are those of
    // the first recording.
    QCOMPARE(Prefs::string(Prefs::shortcutKey(HotkeyAction::captureArea)),
             QStringLiteral("26:2816"));
    QCOMPARE(button->text(), QStringLiteral("Meta+Alt+Shift+7"));
    QVERIFY(HotkeyManager::shared().isRegistered(HotkeyAction::captureArea));
    // Closed by a click and waited for, so that no alert stays open over the window.
    QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
    QTRY_VERIFY(!openBox());
    // The preferences go back to their defaults first and registerAll follows, so the recorded key
    // doesn't stay in use.
    Prefs::resetShortcuts();
    HotkeyManager::shared().registerAll();
}

QTEST_MAIN(tst_SettingsDesktop)
#include "tst_SettingsDesktop.moc"
