// The settings window's General, Advanced and Account pages and its frame,
// driven with mouse and key events on an offscreen window.
#include "LogCapture.h"
#include "ScriptedServer.h"
#include "SettingsFixture.h"
#include "quonk/core/BuildConfig.h"
#include "quonk/settings/SettingsAccountPrompter.h"
#include "quonk/settings/SettingsWindowController.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>

class tst_SettingsWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void tabsInOrderAtFixedSize();
    void checkBoxesWriteTheirKeys_data();
    void checkBoxesWriteTheirKeys();
    void saveCopyEnablesTheFolderRow();
    void chosenFolderIsStored();
    void recordingOptionsWriteTheirKeys();
    void loginItemFollowsTheService();
    void permissionLabelFollowsActivation();
    void qualityRadios();
    void desktopModeRadios_data();
    void desktopModeRadios();
    void serverFields_data();
    void serverFields();
    void apiServerChangeReverifiesWhenLoggedIn_data();
    void apiServerChangeReverifiesWhenLoggedIn();
    void resetServersStoresDefaults();
    void closingAppliesAnEditedServer();
    void accountDetails_data();
    void accountDetails();
    void serverNoteNamesTheHost();
    void logoutKeepsTheAddress();
    void websiteLinks();
    void presentingWhileLoggedInReverifies();
    void sharedWindowAndAccountPrompts();
    void windowKeys_data();
    void windowKeys();
    void missingCredentialStoreIsNamed_data();
    void missingCredentialStoreIsNamed();
    void lockedKeyringIsNamedUntilUnlocked();

private:
    void show(std::optional<SettingsTab> tab = std::nullopt);

    // Declared before the window, so it is destroyed after it even if cleanup() has not run: the
    // window works with services that come from the fixture.
    std::unique_ptr<SettingsFixture> fixture;
    std::unique_ptr<SettingsWindowController> window;
    // The shared window lives to the end of the program, so its services must
    // too: a later test's activation reaches it after this test's fixture is gone.
    ScriptedAlertPresenter sharedAlerts;
    MemoryLoginItem sharedLoginItem;
    RecordingHotkeyControl sharedHotkeys;
};

void tst_SettingsWindow::init() {
    fixture = std::make_unique<SettingsFixture>();
    window = std::make_unique<SettingsWindowController>(fixture->services());
}

void tst_SettingsWindow::cleanup() {
    // The window goes first. Its services hold plain pointers to objects such as the alert
    // presenter and the login item, which would dangle if the fixture went before it.
    window.reset();
    fixture.reset();
}

// Presents the window and waits until it is on screen. The tests also call it a second time as
// their way to make the pages read the preferences again. Without a tab the window stays on the
// page it had, which sharedWindowAndAccountPrompts() checks.
void tst_SettingsWindow::show(std::optional<SettingsTab> tab) {
    window->present(tab);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void tst_SettingsWindow::tabsInOrderAtFixedSize() {
    show();
    auto* tabs = window->findChild<QTabWidget*>();
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    QCOMPARE(titles,
             QStringList({"General", "Key Bindings", "Account", "Advanced", "Destinations"}));
    QCOMPARE(window->windowTitle(), QStringLiteral("quonk settings"));
    QCOMPARE(window->size(), QSize(520, 470));
    QCOMPARE(window->minimumSize(), window->maximumSize());
}

void tst_SettingsWindow::checkBoxesWriteTheirKeys_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("key");
    QTest::newRow("copy link") << "copyLinkCheck" << Prefs::Key::copyLink;
    QTest::newRow("sound") << "playSoundCheck" << Prefs::Key::playSound;
    QTest::newRow("browser") << "openBrowserCheck" << Prefs::Key::openBrowser;
    QTest::newRow("local copy") << "saveCopyCheck" << Prefs::Key::saveCopy;
}

// Takes each box through three changes. If the preference starts as true, the click stores false,
// the space bar stores true again, and the write behind the window's back leaves false, which the
// box must show once presented. The start value is read and not assumed, so the rows need not know
// the defaults.
void tst_SettingsWindow::checkBoxesWriteTheirKeys() {
    QFETCH(QString, control);
    QFETCH(QString, key);
    show(SettingsTab::general);
    auto* check = child<QCheckBox>(window.get(), control);
    const bool before = Prefs::boolValue(key);
    QCOMPARE(check->isChecked(), before);
    click(check);
    QCOMPARE(Prefs::boolValue(key), !before);
    check->setFocus();
    QTest::keyClick(check, Qt::Key_Space);
    QCOMPARE(Prefs::boolValue(key), before);
    // Written elsewhere, shown after the next presentation.
    Prefs::set(key, !before);
    show();
    QCOMPARE(check->isChecked(), !before);
}

void tst_SettingsWindow::saveCopyEnablesTheFolderRow() {
    Prefs::set(Prefs::Key::saveCopy, false);
    show(SettingsTab::general);
    auto* field = child<QLineEdit>(window.get(), "saveFolderField");
    auto* button = child<QPushButton>(window.get(), "saveFolderButton");
    QVERIFY(!field->isEnabled() && !button->isEnabled());
    // The test stores no folder itself, and value() throws on an empty optional, so a folder must
    // be available even while saving copies is off.
    QCOMPARE(field->text(), Prefs::string(Prefs::Key::saveFolder).value());
    // Being read-only is separate from being enabled: once the row is enabled the path is still
    // chosen with the button and not typed.
    QVERIFY(field->isReadOnly());
    click(child<QCheckBox>(window.get(), "saveCopyCheck"));
    QVERIFY(field->isEnabled() && button->isEnabled());
}

void tst_SettingsWindow::recordingOptionsWriteTheirKeys() {
    show(SettingsTab::general);
    auto* format = child<QComboBox>(window.get(), "recordFormatBox");
    auto* rate = child<QComboBox>(window.get(), "recordFrameRateBox");
    auto* limit = child<QComboBox>(window.get(), "recordLimitBox");
    QCOMPARE(format->currentText(), QStringLiteral("MP4"));
    QCOMPARE(rate->currentText(), QStringLiteral("30 fps"));
    QCOMPARE(limit->currentText(), QStringLiteral("at most 5 min"));
    QTest::keyClick(format, Qt::Key_Down);
    QCOMPARE(Prefs::integer(Prefs::Key::recordFormat), Prefs::recordFormatGif);
    QTest::keyClick(rate, Qt::Key_Up);
    QCOMPARE(Prefs::integer(Prefs::Key::recordFrameRate), 24);
    QTest::keyClick(limit, Qt::Key_Down);
    QCOMPARE(Prefs::integer(Prefs::Key::recordLimit), 900);

    // A rate set elsewhere is shown as it is.
    Prefs::set(Prefs::Key::recordFrameRate, 12);
    show(SettingsTab::general);
    QCOMPARE(rate->currentText(), QStringLiteral("12 fps"));
}

void tst_SettingsWindow::chosenFolderIsStored() {
    QTemporaryDir start;
    QTemporaryDir folder;
    Prefs::set(Prefs::Key::saveFolder, start.path());
    // The folder button is disabled while saving copies is off, and a disabled button would not
    // open the dialog.
    Prefs::set(Prefs::Key::saveCopy, true);
    show(SettingsTab::general);
    click(child<QPushButton>(window.get(), "saveFolderButton"));
    // The click has returned although the dialog is open, so the dialog must not run an event loop
    // of its own. With a blocking one the test would never get as far as choosing a folder.
    auto* dialog = child<QFileDialog>(window.get(), "saveFolderDialog");
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
    // Both paths go through QDir, so a difference in spelling, such as a trailing slash, does not
    // count.
    QCOMPARE(dialog->directory().absolutePath(), QDir(start.path()).absolutePath());
    dialog->setDirectory(folder.path());
    dialog->selectFile(folder.path());
    // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call is
    // virtual, so the file dialog's own version still runs and checks the selection.
    static_cast<QDialog*>(dialog)->accept();
    QCOMPARE(Prefs::string(Prefs::Key::saveFolder), folder.path());
    QCOMPARE(child<QLineEdit>(window.get(), "saveFolderField")->text(), folder.path());

    // Cancelling changes nothing.
    click(child<QPushButton>(window.get(), "saveFolderButton"));
    // Looked up anew, because the pointer from the first round need not outlive accept().
    child<QFileDialog>(window.get(), "saveFolderDialog")->reject();
    QCOMPARE(Prefs::string(Prefs::Key::saveFolder), folder.path());
}

void tst_SettingsWindow::loginItemFollowsTheService() {
    show(SettingsTab::general);
    auto* check = child<QCheckBox>(window.get(), "loginItemCheck");
    QVERIFY(!check->isChecked());
    click(check);
    QCOMPARE(fixture->loginItem.requests, QList<bool>{true});
    QVERIFY(check->isChecked());

    // A refusal is reported and the box shows the real state.
    fixture->loginItem.failure = QStringLiteral("Permission denied");
    click(check);
    // The refused request is recorded too: the window asked for false, was turned down and then
    // went back to checked. The box must therefore follow the service's state and not the click.
    QCOMPARE(fixture->loginItem.requests, QList<bool>({true, false}));
    QVERIFY(check->isChecked());
    QCOMPARE(fixture->alerts.shown.size(), 1);
    QCOMPARE(fixture->alerts.shown[0].message, QStringLiteral("Couldn't change the login item"));
    QCOMPARE(fixture->alerts.shown[0].informative, QStringLiteral("Permission denied"));
    QCOMPARE(fixture->alerts.windows[0], window.get());

    // Changed outside the window: read back at the next presentation.
    fixture->loginItem.enabled = false;
    show();
    QVERIFY(!check->isChecked());
}

// Nothing tells the window that access was granted in the system settings. It has to ask again
// when the user comes back to it, so the test changes the answer first and then plays the
// activation.
void tst_SettingsWindow::permissionLabelFollowsActivation() {
    fixture->screenAccess = false;
    show(SettingsTab::general);
    auto* label = child<QLabel>(window.get(), "permissionLabel");
    auto* button = child<QPushButton>(window.get(), "permissionButton");
    QCOMPARE(label->text(), QStringLiteral("quonk can't capture other apps' windows until you "
                                           "allow it in System Settings > Privacy & Security > "
                                           "Screen Recording."));
    QVERIFY(button->isVisible());
    click(button);
    QCOMPARE(fixture->screenSettingsOpened, 1);

    fixture->screenAccess = true;
    // Sent by hand, because a window that is already active gets no new ActivationChange from
    // setActiveWindow().
    QEvent activation(QEvent::ActivationChange);
    // The window has to be active before the event arrives, so that a handler which asks
    // isActiveWindow() gets true.
    QApplication::setActiveWindow(window.get());
    QTRY_VERIFY(window->isActiveWindow());
    QApplication::sendEvent(window.get(), &activation);
    QCOMPARE(label->text(), QStringLiteral("quonk is allowed to record the screen."));
    QVERIFY(!button->isVisible());
}

// The stored 5 is neither of the two values the radio buttons write, 0 for PNG and 1 for smart. It
// is shown as smart, and showing it must leave exactly one button checked.
void tst_SettingsWindow::qualityRadios() {
    Prefs::set(Prefs::Key::quality, 5);
    show(SettingsTab::advanced);
    auto* png = child<QRadioButton>(window.get(), "qualityPNG");
    auto* smart = child<QRadioButton>(window.get(), "qualitySmart");
    QVERIFY(smart->isChecked() && !png->isChecked());
    // Smart is already checked, so its checked state does not change here. The click must store 1
    // all the same, replacing the 5; code that listened for a toggle alone would leave the 5 in
    // place.
    click(smart);
    QCOMPARE(Prefs::integer(Prefs::Key::quality), 1);
    QVERIFY(smart->isChecked() && !png->isChecked());
    click(png);
    QCOMPARE(Prefs::integer(Prefs::Key::quality), 0);
    QVERIFY(png->isChecked() && !smart->isChecked());
}

// The numbers are what is kept in the preferences between runs, so giving a button another number
// would change the meaning of choices already stored.
void tst_SettingsWindow::desktopModeRadios_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("stored");
    QTest::newRow("all") << "desktopAll" << 0;
    QTest::newRow("mouse") << "desktopMouse" << 1;
    QTest::newRow("main") << "desktopMain" << 2;
}

// The "mouse" row starts from 2, the other two rows from 1. After both clicks the loop looks at
// the whole group, so a second button left on would be noticed.
void tst_SettingsWindow::desktopModeRadios() {
    QFETCH(QString, control);
    QFETCH(int, stored);
    // Not the row's own value, so every click is a change.
    Prefs::set(Prefs::Key::desktopMode, stored == 1 ? 2 : 1);
    show(SettingsTab::advanced);
    auto* radio = child<QRadioButton>(window.get(), control);
    click(radio);
    QCOMPARE(Prefs::integer(Prefs::Key::desktopMode), stored);
    // Clicking the one that is on keeps it on.
    click(radio);
    QCOMPARE(Prefs::integer(Prefs::Key::desktopMode), stored);
    // The comparison is between a C string and a QString, which compares the text and not the
    // pointers.
    for (const char* name : {"desktopAll", "desktopMouse", "desktopMain"})
        QCOMPARE(child<QRadioButton>(window.get(), name)->isChecked(), name == control);
}

// Each row gives what is typed and what must be stored afterwards. The addresses in api and web
// are the ones serverFields() stores before typing, so finding them in a stored column means that
// the input was refused and the old value kept. The two places must be changed together.
void tst_SettingsWindow::serverFields_data() {
    QTest::addColumn<QString>("typedAPI");
    QTest::addColumn<QString>("typedWeb");
    QTest::addColumn<QString>("storedAPI");
    QTest::addColumn<QString>("storedWeb");
    QTest::addColumn<int>("beeps");
    const QString api = QStringLiteral("https://api.example.org");
    const QString web = QStringLiteral("https://example.org");
    QTest::newRow("both usable") << "https://a.test"
                                 << "http://w.test"
                                 << "https://a.test"
                                 << "http://w.test" << 0;
    QTest::newRow("slashes and blanks")
        << "  https://a.test/path//  " << web << "https://a.test/path" << web << 0;
    // A missing scheme is not filled in. The address is refused with a beep and the field returns
    // to the stored one.
    QTest::newRow("no scheme") << "a.test" << web << api << web << 1;
    QTest::newRow("other scheme") << "ftp://a.test" << web << api << web << 1;
    QTest::newRow("no host") << "https://" << web << api << web << 1;
    // An empty field counts as unusable input; it does not bring back the built-in default, which
    // has a button of its own.
    QTest::newRow("empty web") << api << "" << api << web << 1;
    // The fields are judged one by one: the API address is stored although the web address beside
    // it is refused.
    QTest::newRow("good api, bad web") << "https://a.test"
                                       << "w.test"
                                       << "https://a.test" << web << 1;
    // The beep belongs to the Return key and not to the field, so two refused addresses still give
    // one.
    QTest::newRow("both bad, one beep") << "a.test"
                                        << "w.test" << api << web << 1;
}

// setText() emits neither textEdited() nor editingFinished(), so the web address is picked up by
// reading the field when Return is pressed in the other one. Afterwards both fields must show what
// is stored, which replaces refused text as well.
void tst_SettingsWindow::serverFields() {
    QFETCH(QString, typedAPI);
    QFETCH(QString, typedWeb);
    QFETCH(QString, storedAPI);
    QFETCH(QString, storedWeb);
    QFETCH(int, beeps);
    Prefs::set(Prefs::Key::apiURL, QStringLiteral("https://api.example.org"));
    Prefs::set(Prefs::Key::webURL, QStringLiteral("https://example.org"));
    show(SettingsTab::advanced);
    auto* apiField = child<QLineEdit>(window.get(), "apiURLField");
    auto* webField = child<QLineEdit>(window.get(), "webURLField");
    QCOMPARE(apiField->text(), QStringLiteral("https://api.example.org"));
    // Typed into the web field without ending the edit; Return in the API
    // field takes over both.
    webField->setText(typedWeb);
    apiField->setFocus();
    // With everything selected the first key replaces the old address; otherwise the typed text
    // would be added to it.
    apiField->selectAll();
    QTest::keyClicks(apiField, typedAPI);
    QTest::keyClick(apiField, Qt::Key_Return);

    QCOMPARE(Prefs::apiURL(), storedAPI);
    QCOMPARE(Prefs::webURL(), storedWeb);
    QCOMPARE(fixture->beeps, beeps);
    QCOMPARE(apiField->text(), storedAPI);
    QCOMPARE(webField->text(), storedWeb);
    // Nobody is logged in here, so even a row that stores a new API address must not verify an
    // account or refresh the history. The logged-in case is in
    // apiServerChangeReverifiesWhenLoggedIn().
    QCOMPARE(fixture->historyRefreshes, 0);
    // Leaving the field after Return applies nothing twice.
    webField->setFocus();
    QCOMPARE(fixture->beeps, beeps);
}

void tst_SettingsWindow::apiServerChangeReverifiesWhenLoggedIn_data() {
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<bool>("changeAPI");
    QTest::addColumn<int>("verifications");
    QTest::newRow("logged in, new API server") << true << true << 1;
    QTest::newRow("logged in, website only") << true << false << 0;
    QTest::newRow("logged out, new API server") << false << true << 0;
}

// The scripted answer is a line of comma-separated values whose last one, 99, ends up as the
// stored usage. Its first value is the account type, as presentingWhileLoggedInReverifies() shows
// with a 2.
void tst_SettingsWindow::apiServerChangeReverifiesWhenLoggedIn() {
    QFETCH(bool, loggedIn);
    QFETCH(bool, changeAPI);
    QFETCH(int, verifications);
    ScriptedServer server([](const ScriptedServer::Request&) {
        return ScriptedServer::reply(200, "1,key+/1,2031-05-01,99");
    });
    if (loggedIn)
        SettingsFixture::logIn();
    show(SettingsTab::advanced);
    // Presenting while logged in verifies the account as well, so the later checks count from here
    // and concern the edit alone.
    const int requestsAtShow = int(server.requests.size());
    auto* field = child<QLineEdit>(window.get(), changeAPI ? "apiURLField" : "webURLField");
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, server.url());
    QTest::keyClick(field, Qt::Key_Return);
    if (verifications) {
        // This is the one thing waited for. The request and the usage are compared right after it
        // without waiting, so the answer must be stored before the history is refreshed.
        QTRY_COMPARE(fixture->historyRefreshes, 1);
        QCOMPARE(server.requests.size(), requestsAtShow + 1);
        QCOMPARE(server.requests.last().target, QByteArray("/api/auth"));
        QCOMPARE(Prefs::integer(Prefs::Key::usage), 99);
    } else {
        // There is no event to wait for when nothing should happen, so a request sent by mistake
        // is given 200 ms to show up.
        QTest::qWait(200);
        QCOMPARE(fixture->historyRefreshes, 0);
        QCOMPARE(server.requests.size(), requestsAtShow);
    }
}

// Both addresses are first moved to other values, as a button that did nothing could not be told
// apart from one that works if the defaults were already stored.
void tst_SettingsWindow::resetServersStoresDefaults() {
    Prefs::set(Prefs::Key::apiURL, QStringLiteral("https://api.example.org"));
    Prefs::set(Prefs::Key::webURL, QStringLiteral("https://example.org"));
    show(SettingsTab::advanced);
    click(child<QPushButton>(window.get(), "resetServersButton"));
    QCOMPARE(Prefs::string(Prefs::Key::apiURL), QString::fromUtf8(BuildConfig::defaultApiURL));
    QCOMPARE(Prefs::string(Prefs::Key::webURL), QString::fromUtf8(BuildConfig::defaultWebURL));
    QCOMPARE(child<QLineEdit>(window.get(), "apiURLField")->text(),
             QString::fromUtf8(BuildConfig::defaultApiURL));
    QCOMPARE(fixture->beeps, 0);
}

// The edit is left open, with no Return and no change of focus, so closing the window is what has
// to apply it. It goes through the same clean-up as in serverFields(): the slash at the end is
// dropped.
void tst_SettingsWindow::closingAppliesAnEditedServer() {
    show(SettingsTab::advanced);
    auto* field = child<QLineEdit>(window.get(), "apiURLField");
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("https://edited.test/"));
    // close() returns false if the window refuses to close, so applying the address must not hold
    // it up.
    QVERIFY(window->close());
    QCOMPARE(Prefs::apiURL(), QStringLiteral("https://edited.test"));
    // Shown again: the same window.
    show();
    // The field pointer dates from before the close. Reading through it is valid because closing
    // hides the window and leaves its widgets alive.
    QCOMPARE(field->text(), QStringLiteral("https://edited.test"));
}

// The inputs are QVariant so that a row can pass an invalid one, which the test turns into a
// removed key. Sizes are in powers of ten: 1234567 bytes are shown as "1.2 MB", and the change
// from bytes to kB lies between 999 and 1000.
void tst_SettingsWindow::accountDetails_data() {
    QTest::addColumn<QVariant>("accountType");
    QTest::addColumn<QVariant>("expiry");
    QTest::addColumn<QVariant>("usage");
    QTest::addColumn<QString>("typeText");
    QTest::addColumn<QString>("expiryText");
    QTest::addColumn<QString>("usageText");
    QTest::newRow("pro") << QVariant(1) << QVariant("2031-05-01") << QVariant(1234567)
                         << "Pro Account"
                         << "2031-05-01"
                         << "1.2 MB";
    QTest::newRow("tester") << QVariant(2) << QVariant("Never") << QVariant(999) << "Pro Tester"
                            << "Never"
                            << "999 bytes";
    // The expiry is shown as it is stored, without being read as a date, so even "x" comes through
    // unchanged.
    QTest::newRow("haxor") << QVariant(9) << QVariant("x") << QVariant(1000) << "Haxor!"
                           << "x"
                           << "1.0 kB";
    // What the window does not know has a fixed text: type 5 counts as a free account and a
    // missing expiry reads "Unknown".
    QTest::newRow("unknown type, no expiry, no usage")
        << QVariant(5) << QVariant() << QVariant(0) << "Free Account"
        << "Unknown"
        << "0 bytes";
    // 5000000000 does not fit in 32 bits, so the usage has to be read as a 64-bit number. In an
    // int it would come out as a different size.
    QTest::newRow("free") << QVariant(0) << QVariant("2030-01-01") << QVariant(qint64(5000000000))
                          << "Free Account"
                          << "2030-01-01"
                          << "5.0 GB";
}

void tst_SettingsWindow::accountDetails() {
    QFETCH(QVariant, accountType);
    QFETCH(QVariant, expiry);
    QFETCH(QVariant, usage);
    QFETCH(QString, typeText);
    QFETCH(QString, expiryText);
    QFETCH(QString, usageText);
    show(SettingsTab::account);
    QVERIFY(child<QGroupBox>(window.get(), "loginBox")->isVisible());
    QVERIFY(!child<QGroupBox>(window.get(), "accountBox")->isVisible());

    // logIn() stores account details of its own; logoutKeepsTheAddress() finds type 1 after it.
    // The values of the row must therefore be written after the login, or they would be replaced.
    SettingsFixture::logIn();
    Prefs::set(Prefs::Key::accountType, accountType);
    if (expiry.isValid())
        Prefs::set(Prefs::Key::expiry, expiry);
    else
        Prefs::remove(Prefs::Key::expiry);
    Prefs::set(Prefs::Key::usage, usage);
    show();
    QVERIFY(!child<QGroupBox>(window.get(), "loginBox")->isVisible());
    QVERIFY(child<QGroupBox>(window.get(), "accountBox")->isVisible());
    QCOMPARE(child<QLabel>(window.get(), "emailValue")->text(), QStringLiteral("ann@example.com"));
    QCOMPARE(child<QLabel>(window.get(), "apiKeyValue")->text(), QStringLiteral("key+/1"));
    QCOMPARE(child<QLabel>(window.get(), "accountTypeValue")->text(), typeText);
    QCOMPARE(child<QLabel>(window.get(), "expiryValue")->text(), expiryText);
    QCOMPARE(child<QLabel>(window.get(), "usageValue")->text(), usageText);
    // The key is a label and not a field, so it must be selectable for the user to copy it.
    QVERIFY(child<QLabel>(window.get(), "apiKeyValue")->textInteractionFlags() &
            Qt::TextSelectableByMouse);
}

void tst_SettingsWindow::serverNoteNamesTheHost() {
    Prefs::set(Prefs::Key::apiURL, QStringLiteral("https://files.example.org:8443/quonk/v1"));
    show(SettingsTab::account);
    // Of the address just the host is named: the scheme, the port 8443 and the path /quonk/v1 are
    // left out.
    QCOMPARE(child<QLabel>(window.get(), "serverNote")->text(),
             QStringLiteral("Logging in to files.example.org. You can change the server on the "
                            "Advanced tab."));
    // The window keeps the focus in the e-mail field for a logged-out user.
    QTRY_VERIFY(child<QLineEdit>(window.get(), "emailField")->hasFocus());
}

// Logging out removes the key from the store and clears the password field, but keeps the e-mail
// address so that it need not be typed again.
void tst_SettingsWindow::logoutKeepsTheAddress() {
    SettingsFixture::logIn();
    show(SettingsTab::account);
    QVERIFY(fixture->store.apiKeyItem());
    auto* password = child<QLineEdit>(window.get(), "passwordField");
    password->setText(QStringLiteral("left over"));
    click(child<QPushButton>(window.get(), "logoutButton"));
    // The store is cleared in the background after the click, so the test waits for it before
    // looking at the session and the page.
    QTRY_VERIFY(!fixture->store.apiKeyItem());
    QVERIFY(!Session::shared().isLoggedIn());
    QVERIFY(child<QGroupBox>(window.get(), "loginBox")->isVisible());
    QCOMPARE(child<QLineEdit>(window.get(), "emailField")->text(),
             QStringLiteral("ann@example.com"));
    QVERIFY(password->text().isEmpty());
    // The account details stay in the preferences after a logout. It is the session that decides
    // which box is shown, not these values.
    QCOMPARE(Prefs::integer(Prefs::Key::accountType), 1);

    // A typed address is not overwritten by a refresh.
    child<QLineEdit>(window.get(), "emailField")->setText(QStringLiteral("bob@example.com"));
    show();
    QCOMPARE(child<QLineEdit>(window.get(), "emailField")->text(),
             QStringLiteral("bob@example.com"));
}

void tst_SettingsWindow::websiteLinks() {
    // A service that predates sign-in tokens: My Account opens its login form, never an
    // address with the key.
    ScriptedServer server(
        [](const ScriptedServer::Request&) { return ScriptedServer::reply(404, "Not Found"); });
    Prefs::set(Prefs::Key::apiURL, server.url());
    Prefs::set(Prefs::Key::webURL, QStringLiteral("https://example.org/"));
    show(SettingsTab::account);
    click(child<QPushButton>(window.get(), "signUpLink"));
    click(child<QPushButton>(window.get(), "forgottenPasswordLink"));
    SettingsFixture::logIn();
    click(child<QPushButton>(window.get(), "myAccountButton"));
    QTRY_COMPARE(fixture->links.opened,
                 QList<QUrl>({QUrl("https://example.org/register.html"),
                              QUrl("https://example.org/reset_password.html"),
                              QUrl("https://example.org/login.html")}));
}

void tst_SettingsWindow::presentingWhileLoggedInReverifies() {
    ScriptedServer server([](const ScriptedServer::Request&) {
        return ScriptedServer::reply(200, "2,key+/1,2032-01-01,10");
    });
    Prefs::set(Prefs::Key::apiURL, server.url());
    show(SettingsTab::general);
    // Logged out, there is no key to verify. The wait gives a request sent by mistake time to
    // arrive.
    QTest::qWait(100);
    QVERIFY(server.requests.isEmpty());

    SettingsFixture::logIn();
    auto* email = child<QLineEdit>(window.get(), "emailField");
    show(SettingsTab::account);
    QTRY_COMPARE(server.requests.size(), 1);
    QCOMPARE(server.requests[0].target, QByteArray("/api/auth"));
    // The answer refreshes the details shown.
    QTRY_COMPARE(child<QLabel>(window.get(), "accountTypeValue")->text(),
                 QStringLiteral("Pro Tester"));
    // A logged-out user gets the focus in this field; for a logged-in one it belongs to the hidden
    // login box and must not take the keys.
    QVERIFY(!email->hasFocus());
}

// The one window of the application, as start-up and the session reach it.
void tst_SettingsWindow::sharedWindowAndAccountPrompts() {
    // The window from init() is removed, since the count of top-level settings windows further
    // down must come to one, the shared window.
    window.reset();
    SettingsServices services;
    services.alerts = &sharedAlerts;
    services.loginItem = &sharedLoginItem;
    services.hotkeys = &sharedHotkeys;
    // The callbacks capture nothing, because the shared window keeps them after this function has
    // returned.
    services.beep = [] {};
    services.screenAccess = [] { return true; };
    services.openScreenSettings = [] {};
    SettingsWindowController::setUp(services);
    SettingsWindowController& first = SettingsWindowController::show(SettingsTab::advanced);
    QVERIFY(QTest::qWaitForWindowExposed(&first));
    // Moved away from the centre, so that a second show() which centred the window again would be
    // noticed.
    first.move(40, 30);
    SettingsWindowController& second = SettingsWindowController::show();
    QCOMPARE(&first, &second);
    QCOMPARE(second.selectedTab(), SettingsTab::advanced);
    // Open windows keep their place.
    QCOMPARE(second.pos(), QPoint(40, 30));
    const auto windows = QApplication::topLevelWidgets();
    QCOMPARE(std::count_if(windows.begin(), windows.end(),
                           [](QWidget* w) { return qobject_cast<SettingsWindowController*>(w); }),
             1);
    // Closed, it is centred again when shown.
    first.close();
    SettingsWindowController::show();
    // The frame is compared with the screen area left free by panels. The two differences are
    // added up, so up to four pixels in all are allowed, enough for rounding.
    const QPoint offCentre = first.frameGeometry().center() -
                             QGuiApplication::primaryScreen()->availableGeometry().center();
    QVERIFY2(offCentre.manhattanLength() <= 4,
             qPrintable(QStringLiteral("%1, %2").arg(offCentre.x()).arg(offCentre.y())));
    first.close();

    // The session does not know the window. It calls the prompter, and the prompter brings up the
    // shared window on the Account page.
    SettingsAccountPrompter prompter;
    Session::shared().setUp(&fixture->store, &prompter, std::chrono::milliseconds(0));
    SettingsFixture::logIn();
    // The window is closed at this point, so the failure has to open it, switch it from Advanced
    // to Account, show the login box and raise one alert.
    Session::shared().authenticationFailed();
    QVERIFY(first.isVisible());
    QCOMPARE(first.selectedTab(), SettingsTab::account);
    QVERIFY(child<QGroupBox>(&first, "loginBox")->isVisible());
    QCOMPARE(sharedAlerts.shown.size(), 1);
    QCOMPARE(sharedAlerts.shown[0].message, QStringLiteral("Authentication failure"));
    QCOMPARE(sharedAlerts.shown[0].informative,
             QStringLiteral("Your API key may no longer be valid. Please log in again."));
    QCOMPARE(sharedAlerts.windows[0], &first);

    SettingsWindowController::show(SettingsTab::general);
    // The failed authentication has ended the login, so there is no account page to open in the
    // browser. The call leads to the login box and no link is followed.
    Session::shared().openMyAccount();
    QCOMPARE(first.selectedTab(), SettingsTab::account);
    QVERIFY(fixture->links.opened.isEmpty());
    first.close();
}

// Ctrl+Q leaves the window on screen because the quit callback merely counts here. Ctrl+, asks for
// a window that is already shown, so nothing changes. The plain W shows that the letter without
// Ctrl is left to the text field.
void tst_SettingsWindow::windowKeys_data() {
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<bool>("stillShown");
    QTest::addColumn<int>("quits");
    QTest::newRow("Ctrl+W closes") << QKeySequence(Qt::CTRL | Qt::Key_W) << false << 0;
    QTest::newRow("Ctrl+Q quits") << QKeySequence(Qt::CTRL | Qt::Key_Q) << true << 1;
    QTest::newRow("Ctrl+, shows the settings")
        << QKeySequence(Qt::CTRL | Qt::Key_Comma) << true << 0;
    QTest::newRow("W alone types") << QKeySequence(Qt::Key_W) << true << 0;
}

void tst_SettingsWindow::windowKeys() {
    QFETCH(QKeySequence, keys);
    QFETCH(bool, stillShown);
    QFETCH(int, quits);
    int quitCalls = 0;
    SettingsServices services = fixture->services();
    // Replaces the callback before the window is built, so that Ctrl+Q is counted and does not end
    // the test program.
    services.quit = [&quitCalls] { ++quitCalls; };
    window = std::make_unique<SettingsWindowController>(std::move(services));
    show(SettingsTab::account);
    window->activateWindow();
    // Qt matches shortcuts in the active window, so without this wait the keys could be lost.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    auto* email = child<QLineEdit>(window.get(), "emailField");
    email->setFocus();
    // The keys go to a text field on purpose: the shortcuts must work while the user is typing.
    QTest::keySequence(email, keys);
    QCOMPARE(window->isVisible(), stillShown);
    QCOMPARE(quitCalls, quits);
}

// readStatus is what restoring the session meets, saveStatus what the later login meets when it
// stores the key. itemNotFound is an answer from a working store that holds no key, so it does not
// bring up the note.
void tst_SettingsWindow::missingCredentialStoreIsNamed_data() {
    QTest::addColumn<int>("readStatus");
    QTest::addColumn<int>("saveStatus");
    QTest::addColumn<bool>("named");
    QTest::newRow("store answers")
        << int(SecretStore::itemNotFound) << int(SecretStore::ok) << false;
    QTest::newRow("no Secret Service on the bus")
        << int(SecretStore::otherError) << int(SecretStore::otherError) << true;
    QTest::newRow("no back end") << int(SecretStore::noBackend) << int(SecretStore::noBackend)
                                 << true;
    // A locked keyring is there: unlocking it is the desktop's business.
    QTest::newRow("locked keyring")
        << int(SecretStore::itemNotFound) << int(SecretStore::accessDenied) << false;
}

void tst_SettingsWindow::missingCredentialStoreIsNamed() {
    QFETCH(int, readStatus);
    QFETCH(int, saveStatus);
    QFETCH(bool, named);
    // itemNotFound is not scripted as a failure, because the store holds no key at this point.
    if (readStatus != SecretStore::itemNotFound)
        fixture->store.readFailures = {readStatus};
    // Both ways of writing fail, so the result does not depend on whether a login updates an entry
    // or adds one.
    fixture->store.updateFailure = saveStatus;
    fixture->store.addFailure = saveStatus;
    // The note depends on what this read found, so it has to finish before the page is shown.
    awaitTask(Session::shared().restore());
    show(SettingsTab::account);
    auto* note = child<QLabel>(window.get(), "storeNote");
    QCOMPARE(note->isVisible(), named);

    // A login that cannot be kept: the note stays, the key is in memory only.
    SettingsFixture::logIn(QStringLiteral("key-in-memory"));
    QVERIFY(Session::shared().isLoggedIn());
    QCOMPARE(note->isVisible(), named);
    if (named) {
        for (const char* provider : {"Secret Service", "GNOME Keyring", "KWallet", "KeePassXC"})
            QVERIFY2(note->text().contains(QLatin1String(provider)), provider);
    }
    // The note and the stored key are separate matters: with the locked keyring no note is shown,
    // yet the key is not stored either.
    QCOMPARE(bool(fixture->store.apiKeyItem()), saveStatus == SecretStore::ok);
    fixture->store.readFailures.clear();
    fixture->store.updateFailure = SecretStore::ok;
    fixture->store.addFailure = SecretStore::ok;
}

void tst_SettingsWindow::lockedKeyringIsNamedUntilUnlocked() {
    // The key is put straight into the store, under the service and account names the session
    // reads, so that there is something to unlock.
    fixture->store.items[{QStringLiteral("in.quonk.mac"), QStringLiteral("apikey")}] = {
        "key-kept", QStringLiteral("quonk API key")};
    Prefs::set(Prefs::Key::email, QStringLiteral("ann@example.com"));
    // One entry, for the one read in restore(). The read started by the unlock button finds the
    // list used up and succeeds.
    fixture->store.readFailures = {SecretStore::accessDenied};
    awaitTask(Session::shared().restore());
    show(SettingsTab::account);
    auto* note = child<QWidget>(window.get(), "lockedNote");
    QVERIFY(note->isVisible());
    QVERIFY(!child<QLabel>(window.get(), "storeNote")->isVisible());
    QVERIFY(!Session::shared().isLoggedIn());
    // A refused read must not be taken for a missing or bad key: deleting the entry here would
    // leave nothing to unlock.
    QVERIFY(fixture->store.apiKeyItem());

    // Unlocked meanwhile: the button reads the key that was kept.
    QTest::mouseClick(child<QPushButton>(window.get(), "unlockButton"), Qt::LeftButton);
    QTRY_VERIFY(Session::shared().isLoggedIn());
    QCOMPARE(Session::shared().apiKey(), QStringLiteral("key-kept"));
    QVERIFY(!note->isVisible());
}

QTEST_MAIN(tst_SettingsWindow)
#include "tst_SettingsWindow.moc"
