#include "AwaitTask.h"
#include "MemoryHotkeyBackend.h"
#include "RecordingNotificationSink.h"
#include "quonk/core/Notifier.h"
#include "quonk/core/Prefs.h"
#include "quonk/shortcuts/HotkeyManager.h"

#include <QTest>

// The hot key logic with no display: the backend is in memory.
class tst_HotkeyDispatch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void refusedShortcutsAreReportedOnce();
    void desktopRefusalIsReported();
    void pressArrivesFromTheEventLoop();
    void keyboardChangesGrabOnceForABurst();

private:
    MemoryHotkeyBackend m_backend;
    RecordingNotificationSink m_sink;
    QList<HotkeyAction> m_pressed;
};

void tst_HotkeyDispatch::initTestCase() {
    Prefs::registerDefaults();
    awaitTask(Notifier::shared().setUp(&m_sink, nullptr));
    HotkeyManager::shared().setUp({&m_backend});
    connect(&HotkeyManager::shared(), &HotkeyManager::actionPressed, this,
            [this](HotkeyAction action) { m_pressed << action; });
}

void tst_HotkeyDispatch::init() {
    Prefs::resetShortcuts();
    HotkeyManager::shared().unregisterAll();
    m_backend.refused.clear();
    m_backend.grabs = 0;
    m_sink.shown.clear();
    m_pressed.clear();
}

void tst_HotkeyDispatch::refusedShortcutsAreReportedOnce() {
    m_backend.refused = {HotkeyActions::defaultShortcut(HotkeyAction::captureDesktop),
                         HotkeyActions::defaultShortcut(HotkeyAction::toggle)};
    QCOMPARE(HotkeyManager::shared().startAndReport(),
             (QList<HotkeyAction>{HotkeyAction::captureDesktop, HotkeyAction::toggle}));
    QCOMPARE(HotkeyManager::shared().failedActions(),
             (QSet<HotkeyAction>{HotkeyAction::captureDesktop, HotkeyAction::toggle}));
    QVERIFY(HotkeyManager::shared().isRegistered(HotkeyAction::captureArea));
    QCOMPARE(m_backend.held.size(), HotkeyActions::all().size() - 2);
    QTRY_COMPARE(m_sink.shown.size(), 1);
    QCOMPARE(m_sink.shown[0].title, QStringLiteral("quonk shortcut conflict"));
    QCOMPARE(
        m_sink.shown[0].body,
        QStringLiteral(
            "These shortcuts are already used by another program: Meta+Alt+Shift+3, Ctrl+Alt+P"));
}

void tst_HotkeyDispatch::desktopRefusalIsReported() {
    HotkeyManager::shared().start();
    m_backend.refuseLater({HotkeyManager::id(HotkeyAction::captureWindow)});
    QCOMPARE(HotkeyManager::shared().failedActions(),
             QSet<HotkeyAction>{HotkeyAction::captureWindow});
    QVERIFY(!HotkeyManager::shared().isRegistered(HotkeyAction::captureWindow));
    QTRY_COMPARE(m_sink.shown.size(), 1);
    QCOMPARE(m_sink.shown[0].title, QStringLiteral("quonk shortcut conflict"));
    QCOMPARE(m_sink.shown[0].body,
             QStringLiteral(
                 "The desktop did not accept these shortcuts: Meta+Alt+Shift+2. Set them in the "
                 "desktop's keyboard settings."));
}

void tst_HotkeyDispatch::pressArrivesFromTheEventLoop() {
    HotkeyManager::shared().start();
    QVERIFY(m_backend.press(HotkeyActions::defaultShortcut(HotkeyAction::uploadFile)));
    // Not from inside the backend's report of the key event.
    QVERIFY(m_pressed.isEmpty());
    QTRY_COMPARE(m_pressed, QList<HotkeyAction>{HotkeyAction::uploadFile});

    HotkeyManager::shared().setSuspended(true);
    HotkeyManager::shared().unregisterAll();
    QVERIFY(!m_backend.press(HotkeyActions::defaultShortcut(HotkeyAction::uploadFile)));
    HotkeyManager::shared().setSuspended(false);
}

void tst_HotkeyDispatch::keyboardChangesGrabOnceForABurst() {
    HotkeyManager::shared().start();
    const int afterStart = m_backend.grabs;
    for (int i = 0; i < 3; ++i)
        m_backend.changeKeyboard();
    QCOMPARE(m_backend.grabs, afterStart);
    QTRY_COMPARE(m_backend.grabs, afterStart + int(HotkeyActions::all().size()));
    QTest::qWait(20);
    QCOMPARE(m_backend.grabs, afterStart + int(HotkeyActions::all().size()));
}

QTEST_MAIN(tst_HotkeyDispatch)
#include "tst_HotkeyDispatch.moc"
