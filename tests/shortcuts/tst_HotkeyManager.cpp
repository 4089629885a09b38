#include "OtherXClient.h"
#include "quonk/core/Prefs.h"
#include "quonk/platform/x11/XcbHotkeyBackend.h"
#include "quonk/shortcuts/HotkeyManager.h"

#include <QProcess>
#include <QTest>
#include <X11/keysym.h>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

Q_DECLARE_METATYPE(HotkeyAction)

namespace {

// Real key presses through the X server's test extension.
void press(const QString& keys) {
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}), 0);
}

const QList<std::pair<HotkeyAction, QString>>& defaultKeys() {
    static const QList<std::pair<HotkeyAction, QString>> keys{
        {HotkeyAction::captureArea, QStringLiteral("super+alt+shift+4")},
        {HotkeyAction::captureDesktop, QStringLiteral("super+alt+shift+3")},
        {HotkeyAction::captureWindow, QStringLiteral("super+alt+shift+2")},
        {HotkeyAction::uploadFile, QStringLiteral("super+alt+shift+u")},
        {HotkeyAction::uploadClipboard, QStringLiteral("super+alt+shift+5")},
        {HotkeyAction::toggle, QStringLiteral("ctrl+alt+p")},
    };
    return keys;
}

constexpr quint16 ctrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

} // namespace

class tst_HotkeyManager : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void everyDefaultFires_data();
    void everyDefaultFires();
    void firesWithNumLockAndCapsLock();
    void removedShortcutIsNeitherRegisteredNorFailed();
    void heldByAnotherClient_data();
    void heldByAnotherClient();
    void suspendedRegistersNothing();
    void unregisterAllLetsOthersHaveTheKeys();
    void foreignIdsCallNoAction();
    void keysThatMoveAreGrabbedAgain();

private:
    std::unique_ptr<XcbHotkeyBackend> m_backend;
    QList<HotkeyAction> m_pressed;
};

void tst_HotkeyManager::initTestCase() {
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "runs under the desktop test wrapper");
    m_backend = std::make_unique<XcbHotkeyBackend>();
    HotkeyManager::shared().setUp({m_backend.get()});
    connect(&HotkeyManager::shared(), &HotkeyManager::actionPressed, this,
            [this](HotkeyAction a) { m_pressed.append(a); });
}

void tst_HotkeyManager::init() {
    Prefs::resetShortcuts();
    HotkeyManager::shared().setSuspended(false);
    m_pressed.clear();
}

void tst_HotkeyManager::cleanup() {
    HotkeyManager::shared().unregisterAll();
}

void tst_HotkeyManager::everyDefaultFires_data() {
    QTest::addColumn<HotkeyAction>("action");
    QTest::addColumn<QString>("keys");
    for (const auto& [action, keys] : defaultKeys())
        QTest::newRow(qPrintable(keys)) << action << keys;
}

void tst_HotkeyManager::everyDefaultFires() {
    QFETCH(HotkeyAction, action);
    QFETCH(QString, keys);
    QCOMPARE(HotkeyManager::shared().start(), QList<HotkeyAction>{});
    for (const HotkeyAction a : HotkeyActions::all())
        QVERIFY(HotkeyManager::shared().isRegistered(a));
    press(keys);
    QTRY_COMPARE(m_pressed, QList<HotkeyAction>{action});
    QCOMPARE(HotkeyManager::id(action), quint32(HotkeyActions::all().indexOf(action) + 1));
}

void tst_HotkeyManager::firesWithNumLockAndCapsLock() {
    HotkeyManager::shared().registerAll();
    for (const QString& lock : {QStringLiteral("Num_Lock"), QStringLiteral("Caps_Lock")}) {
        press(lock);
        press(QStringLiteral("super+alt+shift+4"));
        press(lock);
    }
    press(QStringLiteral("Num_Lock"));
    press(QStringLiteral("Caps_Lock"));
    press(QStringLiteral("ctrl+alt+p"));
    press(QStringLiteral("Num_Lock"));
    press(QStringLiteral("Caps_Lock"));
    QTRY_COMPARE(m_pressed, (QList<HotkeyAction>{HotkeyAction::captureArea,
                                                 HotkeyAction::captureArea, HotkeyAction::toggle}));
}

void tst_HotkeyManager::removedShortcutIsNeitherRegisteredNorFailed() {
    Prefs::setShortcut(std::nullopt, HotkeyAction::uploadFile);
    QCOMPARE(HotkeyManager::shared().registerAll(), QList<HotkeyAction>{});
    QVERIFY(!HotkeyManager::shared().isRegistered(HotkeyAction::uploadFile));
    press(QStringLiteral("super+alt+shift+u"));
    press(QStringLiteral("super+alt+shift+5"));
    QTRY_COMPARE(m_pressed, QList<HotkeyAction>{HotkeyAction::uploadClipboard});
}

void tst_HotkeyManager::heldByAnotherClient_data() {
    QTest::addColumn<quint16>("heldModifiers");
    QTest::newRow("the combination itself") << ctrlAlt;
    // Only the CapsLock variant: the variants already grabbed must be let go.
    QTest::newRow("one lock variant") << quint16(ctrlAlt | XCB_MOD_MASK_LOCK);
}

void tst_HotkeyManager::heldByAnotherClient() {
    QFETCH(quint16, heldModifiers);
    OtherXClient other;
    QVERIFY(other.grab(XK_p, heldModifiers));

    QCOMPARE(HotkeyManager::shared().registerAll(), QList<HotkeyAction>{HotkeyAction::toggle});
    QCOMPARE(HotkeyManager::shared().failedActions(), QSet<HotkeyAction>{HotkeyAction::toggle});
    QCOMPARE(HotkeyManager::conflictText({HotkeyAction::toggle}),
             QStringLiteral("These shortcuts are already used by another program: Ctrl+Alt+P"));

    // Nothing of the refused combination is left with us: the other client
    // can take every variant.
    OtherXClient third;
    QVERIFY(third.grab(XK_p, ctrlAlt | XCB_MOD_MASK_2) || heldModifiers != ctrlAlt);
    QCOMPARE(third.grab(XK_p, ctrlAlt), heldModifiers != ctrlAlt);

    QList<HotkeyAction> expected;
    for (const auto& [action, keys] : defaultKeys()) {
        if (action == HotkeyAction::toggle)
            continue;
        press(keys);
        expected.append(action);
    }
    QTRY_COMPARE(m_pressed, expected);
}

void tst_HotkeyManager::suspendedRegistersNothing() {
    OtherXClient other;
    QVERIFY(other.grab(XK_p, ctrlAlt));
    HotkeyManager::shared().registerAll();
    HotkeyManager::shared().setSuspended(true);
    HotkeyManager::shared().unregisterAll();
    QCOMPARE(HotkeyManager::shared().registerAll(), QList<HotkeyAction>{});
    QCOMPARE(HotkeyManager::shared().failedActions(), QSet<HotkeyAction>{HotkeyAction::toggle});
    for (const HotkeyAction a : HotkeyActions::all())
        QVERIFY(!HotkeyManager::shared().isRegistered(a));
    press(QStringLiteral("super+alt+shift+4"));

    HotkeyManager::shared().setSuspended(false);
    QCOMPARE(HotkeyManager::shared().registerAll(), QList<HotkeyAction>{HotkeyAction::toggle});
    press(QStringLiteral("super+alt+shift+3"));
    QTRY_COMPARE(m_pressed, QList<HotkeyAction>{HotkeyAction::captureDesktop});
}

void tst_HotkeyManager::unregisterAllLetsOthersHaveTheKeys() {
    HotkeyManager::shared().registerAll();
    OtherXClient other;
    QVERIFY(!other.grab(XK_4, XCB_MOD_MASK_4 | XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT));
    HotkeyManager::shared().unregisterAll();
    QVERIFY(other.grab(XK_4, XCB_MOD_MASK_4 | XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT));
}

void tst_HotkeyManager::foreignIdsCallNoAction() {
    HotkeyManager::shared().registerAll();
    emit m_backend->pressed(0);
    emit m_backend->pressed(quint32(HotkeyActions::all().size()) + 1);
    emit m_backend->pressed(HotkeyManager::id(HotkeyAction::toggle));
    QTRY_COMPARE(m_pressed, QList<HotkeyAction>{HotkeyAction::toggle});
}

void tst_HotkeyManager::keysThatMoveAreGrabbedAgain() {
    HotkeyManager::shared().registerAll();
    // The 4 and 5 keys swap places, as with another layout.
    const auto swap = [](const QString& on13, const QString& on14) {
        QCOMPARE(QProcess::execute(QStringLiteral("xmodmap"),
                                   {QStringLiteral("-e"), QStringLiteral("keycode 13 = ") + on13,
                                    QStringLiteral("-e"), QStringLiteral("keycode 14 = ") + on14}),
                 0);
    };
    swap(QStringLiteral("5 percent"), QStringLiteral("4 dollar"));
    QTest::qWait(200);
    press(QStringLiteral("super+alt+shift+4"));
    press(QStringLiteral("super+alt+shift+5"));
    swap(QStringLiteral("4 dollar"), QStringLiteral("5 percent"));
    QTRY_COMPARE(m_pressed,
                 (QList<HotkeyAction>{HotkeyAction::captureArea, HotkeyAction::uploadClipboard}));
}

QTEST_GUILESS_MAIN(tst_HotkeyManager)
#include "tst_HotkeyManager.moc"
