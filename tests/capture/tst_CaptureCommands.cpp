#include "AwaitTask.h"
#include "MemoryHotkeyBackend.h"
#include "MemoryScreenAccess.h"
#include "MemorySecretStore.h"
#include "RecordingAccountPrompter.h"
#include "ScriptedAlertPresenter.h"
#include "ScriptedScreenshotTool.h"
#include "ScriptedServer.h"

#include "QuonkKit/AuthResult.h"
#include "quonk/capture/ScreenCapture.h"
#include "quonk/capture/ScreenPermission.h"
#include "quonk/core/Prefs.h"
#include "quonk/core/Session.h"
#include "quonk/platform/ScreenAccess.h"
#include "quonk/platform/ScreenshotTool.h"
#include "quonk/shell/CaptureActions.h"
#include "quonk/shortcuts/HotkeyManager.h"
#include "quonk/upload/UploadManager.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
Q_DECLARE_METATYPE(HotkeyAction)

namespace {

const QString asked = QString::fromLatin1(Prefs::Key::askedForScreenRecording);

} // namespace

class tst_CaptureCommands : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void permission_data();
    void permission();
    void hotKeysPickTheirCommand_data();
    void hotKeysPickTheirCommand();
    void onlyToggleWhileDisabled();
    void loginFirst();
    void noCaptureWithoutPermission();
    void pressedHotKeyUploadsThePicture();

private:
    MemorySecretStore m_store;
    RecordingAccountPrompter m_prompter;
    MemoryScreenAccess m_access;
    ScriptedAlertPresenter m_alerts;
    ScriptedScreenshotTool m_tool;
};

void tst_CaptureCommands::initTestCase() {
    Prefs::registerDefaults();
    Session::shared().setUp(&m_store, &m_prompter, 0ms);
    awaitTask(
        Session::shared().store(AuthResult{1, QStringLiteral("key"), QStringLiteral("Never"), 0},
                                QStringLiteral("ann@example.com")));
    QVERIFY(Session::shared().isLoggedIn());
    Actions::setUpCapture(&m_prompter);
    UploadManager::shared().setUp({&m_prompter});
    ScreenCapture::setUp({&m_tool});
    // Nowhere to warm up.
    Prefs::set(QString::fromLatin1(Prefs::Key::apiURL), QStringLiteral("http://127.0.0.1:9"));
}

void tst_CaptureCommands::init() {
    m_access = MemoryScreenAccess();
    m_access.granted = true;
    m_alerts.shown.clear();
    m_alerts.answers.clear();
    m_tool.calls.clear();
    m_tool.picture.reset();
    m_prompter.calls.clear();
    ScreenPermission::setUp(&m_access, &m_alerts);
    Prefs::remove(asked);
    Prefs::remove(QString::fromLatin1(Prefs::Key::uploadsDisabled));
}

void tst_CaptureCommands::permission_data() {
    QTest::addColumn<bool>("granted");
    QTest::addColumn<bool>("askedBefore");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<int>("alerts");
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("pagesOpened");

    QTest::newRow("granted") << true << false << 0 << true << 0 << 0 << 0;
    QTest::newRow("granted, asked before") << true << true << 0 << true << 0 << 0 << 0;
    QTest::newRow("never asked: the desktop's prompt")
        << false << false << 0 << false << 0 << 1 << 0;
    QTest::newRow("asked before, Cancel") << false << true << 1 << false << 1 << 0 << 0;
    QTest::newRow("asked before, Open System Settings")
        << false << true << 0 << false << 1 << 1 << 1;
}

void tst_CaptureCommands::permission() {
    QFETCH(bool, granted);
    QFETCH(bool, askedBefore);
    QFETCH(int, answer);
    QFETCH(bool, allowed);
    QFETCH(int, alerts);
    QFETCH(int, requests);
    QFETCH(int, pagesOpened);

    m_access.granted = granted;
    if (askedBefore)
        Prefs::set(asked, true);
    m_alerts.answers = {AlertAnswer{AlertAnswer::firstButton + answer, {}}};

    QCOMPARE(awaitTask(ScreenPermission::ensure()), allowed);
    QCOMPARE(m_alerts.shown.size(), alerts);
    QCOMPARE(m_access.requests, requests);
    QCOMPARE(m_access.pagesOpened, pagesOpened);
    QCOMPARE(Prefs::boolValue(asked), askedBefore || !granted);
    if (alerts) {
        const Alert& alert = m_alerts.shown.first();
        QCOMPARE(alert.message, QStringLiteral("quonk needs permission to record the screen"));
        QCOMPARE(alert.buttons,
                 (QStringList{QStringLiteral("Open System Settings"), QStringLiteral("Cancel")}));
        QVERIFY(alert.informative.contains(QStringLiteral("In Settings > Privacy, allow quonk")));
    }
}

void tst_CaptureCommands::hotKeysPickTheirCommand_data() {
    QTest::addColumn<HotkeyAction>("action");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("area") << HotkeyAction::captureArea << QStringList{QStringLiteral("area")};
    QTest::newRow("window") << HotkeyAction::captureWindow << QStringList{QStringLiteral("window")};
    // One offscreen display: that display alone.
    QTest::newRow("desktop") << HotkeyAction::captureDesktop
                             << QStringList{QStringLiteral("display")};
}

void tst_CaptureCommands::hotKeysPickTheirCommand() {
    QFETCH(HotkeyAction, action);
    QFETCH(QStringList, calls);
    Actions::hotkeyPressed(action);
    QTRY_COMPARE(m_tool.calls, calls);
    QCOMPARE(m_prompter.calls, QStringList{});
}

void tst_CaptureCommands::onlyToggleWhileDisabled() {
    const QString disabled = QString::fromLatin1(Prefs::Key::uploadsDisabled);
    Prefs::set(disabled, true);
    for (const HotkeyAction action :
         {HotkeyAction::captureArea, HotkeyAction::captureDesktop, HotkeyAction::captureWindow})
        Actions::hotkeyPressed(action);
    Actions::hotkeyPressed(HotkeyAction::toggle);
    QVERIFY(!Prefs::boolValue(disabled));
    Actions::hotkeyPressed(HotkeyAction::captureArea);
    QTRY_COMPARE(m_tool.calls, QStringList{QStringLiteral("area")});
}

void tst_CaptureCommands::loginFirst() {
    awaitTask(Session::shared().logOut());
    Actions::hotkeyPressed(HotkeyAction::captureArea);
    Actions::capture(ScreenCapture::Mode::desktop, true);
    QCOMPARE(m_prompter.calls,
             (QStringList{QStringLiteral("account tab"), QStringLiteral("account tab")}));
    QTest::qWait(50);
    QCOMPARE(m_tool.calls, QStringList{});
    awaitTask(
        Session::shared().store(AuthResult{1, QStringLiteral("key"), QStringLiteral("Never"), 0},
                                QStringLiteral("ann@example.com")));
}

void tst_CaptureCommands::noCaptureWithoutPermission() {
    m_access.granted = false;
    Prefs::set(asked, true);
    m_alerts.answers = {AlertAnswer{AlertAnswer::firstButton + 1, {}}};
    Actions::capture(ScreenCapture::Mode::desktop, false);
    QTRY_COMPARE(m_alerts.shown.size(), 1);
    QTest::qWait(50);
    QCOMPARE(m_tool.calls, QStringList{});
}

// From the key press to the upload, with no display: the hot key backend,
// the screenshot tool and the screen access are in memory.
void tst_CaptureCommands::pressedHotKeyUploadsThePicture() {
    ScriptedServer server([](const ScriptedServer::Request& request) -> std::optional<QByteArray> {
        if (request.target.endsWith("/api/up"))
            return ScriptedServer::reply(200, "0,http://q.test/shot,1,10");
        return ScriptedServer::reply(200, "0\n");
    });
    const QString apiURL = QString::fromLatin1(Prefs::Key::apiURL);
    const QString before = Prefs::string(apiURL).value_or(QString());
    Prefs::set(apiURL, server.url());
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    QVERIFY(picture.save(&png, "PNG"));
    m_tool.picture = png.data();

    MemoryHotkeyBackend backend;
    HotkeyManager::shared().setUp({&backend});
    QObject presses;
    connect(&HotkeyManager::shared(), &HotkeyManager::actionPressed, &presses,
            &Actions::hotkeyPressed);
    QCOMPARE(HotkeyManager::shared().start(), QList<HotkeyAction>{});
    QSignalSpy succeeded(&UploadManager::shared(), &UploadManager::succeeded);
    QVERIFY(backend.press(HotkeyActions::defaultShortcut(HotkeyAction::captureArea)));
    QTRY_COMPARE(succeeded.size(), 1);
    HotkeyManager::shared().setUp({nullptr});
    Prefs::set(apiURL, before);

    QCOMPARE(m_tool.calls, QStringList{QStringLiteral("area")});
    QVERIFY(succeeded[0][0].toString().startsWith(QStringLiteral("ss (")));
    QCOMPARE(succeeded[0][1].toString(), QStringLiteral("http://q.test/shot"));
    QCOMPARE(m_prompter.calls, QStringList{});
}

QTEST_MAIN(tst_CaptureCommands)
#include "tst_CaptureCommands.moc"
