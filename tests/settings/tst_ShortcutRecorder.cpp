// Recording shortcuts on the Key Bindings tab with key events, against hot
// keys that refuse what the test tells them to.
#include "SettingsFixture.h"
#include "quonk/keys/ShortcutText.h"
#include "quonk/settings/SettingsWindowController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

namespace {

using Keys = QList<QPair<int, int>>;

// Finds the button by its object name, "recorder." followed by the raw value of the action. The
// window has to build the name in the same way, so the two must change together.
QPushButton* recorder(QWidget* window, HotkeyAction action) {
    return child<QPushButton>(window,
                              QStringLiteral("recorder.") + HotkeyActions::rawValue(action));
}

// What is stored for the action: the text, or "(absent)".
QString stored(HotkeyAction action) {
    // Absent and empty differ: with no entry the default shortcut is in force, while an empty text
    // means that the user removed the shortcut.
    return Prefs::string(Prefs::shortcutKey(action)).value_or(QStringLiteral("(absent)"));
}

} // namespace

// A click on a recorder button suspends the hot keys, the next key event is stored, refused or
// taken as a command, and the end of recording registers the hot keys again. The tests follow that
// path through the button's text, the stored text and the calls recorded by the fixture.
class tst_ShortcutRecorder : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void keys_data();
    void keys();
    void modifierGlyphsWhileHeld();
    void conflictWithAnotherActionsDefault();
    void ownShortcutAgainIsNoConflict();
    void refusalRollsBack_data();
    void refusalRollsBack();
    void secondRecorderStopsTheFirst();
    void resetToDefaults();
    void closingTheWindowEndsRecording();

private:
    std::unique_ptr<SettingsFixture> fixture;
    std::unique_ptr<SettingsWindowController> window;
};

void tst_ShortcutRecorder::init() {
    fixture = std::make_unique<SettingsFixture>();
    window = std::make_unique<SettingsWindowController>(fixture->services());
    window->present(SettingsTab::keyBindings);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Registers the hot keys as a running application would have them, so that recording has
    // something to suspend. The list of calls is then emptied and holds what the recorders cause.
    fixture->hotkeys.registerAll();
    fixture->hotkeys.calls.clear();
}

void tst_ShortcutRecorder::cleanup() {
    window.reset();
    fixture.reset();
}

// The stored text is a key number, a colon and the sum of the modifiers. The single-modifier rows
// give the parts: Meta 256, Shift 512, Alt 2048 and Ctrl 4096. Meta+Alt+Shift is therefore 256 +
// 512 + 2048 = 2816.
void tst_ShortcutRecorder::keys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("storedText");
    QTest::addColumn<QString>("buttonText");
    QTest::addColumn<int>("beeps");

    const int alt = Qt::AltModifier, shift = Qt::ShiftModifier, meta = Qt::MetaModifier,
              ctrl = Qt::ControlModifier;
    QTest::newRow("Meta+Alt+Shift+7") << int(Qt::Key_7) << (alt | shift | meta) << "26:2816"
                                      << "Meta+Alt+Shift+7" << 0;
    // What X11 reports for the same keys: the shifted symbol.
    QTest::newRow("Meta+Alt+Shift+& from X11")
        << int(Qt::Key_Ampersand) << (alt | shift | meta) << "26:2816"
        << "Meta+Alt+Shift+7" << 0;
    QTest::newRow("Ctrl+K") << int(Qt::Key_K) << ctrl << "40:4096"
                            << "Ctrl+K" << 0;
    // A function key may stand alone or with Shift, unlike a letter, which would be lost for
    // typing.
    QTest::newRow("F6 alone") << int(Qt::Key_F6) << 0 << "97:0"
                              << "F6" << 0;
    QTest::newRow("Shift+F6") << int(Qt::Key_F6) << shift << "97:512"
                              << "Shift+F6" << 0;
    QTest::newRow("Alt+F20") << int(Qt::Key_F20) << alt << "90:2048"
                             << "Alt+F20" << 0;
    QTest::newRow("A alone beeps") << int(Qt::Key_A) << 0 << "(absent)"
                                   << "Press some keys..." << 1;
    // Alt does not make a letter acceptable, though Ctrl does, as with Ctrl+K. After the beep the
    // recorder keeps waiting for another key.
    QTest::newRow("Alt+A beeps") << int(Qt::Key_A) << alt << "(absent)"
                                 << "Press some keys..." << 1;
    // F20 is accepted in a row above, so the range of usable function keys ends between the two.
    QTest::newRow("F21 beeps") << int(Qt::Key_F21) << 0 << "(absent)"
                               << "Press some keys..." << 1;
    // Stores an empty text and does not remove the entry, since removing it would bring the
    // default back.
    QTest::newRow("Delete removes") << int(Qt::Key_Backspace) << 0 << ""
                                    << "None" << 0;
    QTest::newRow("forward Delete removes") << int(Qt::Key_Delete) << 0 << ""
                                            << "None" << 0;
    // Backspace and Escape are commands when pressed alone. With Meta or Ctrl they are recorded
    // like other keys.
    QTest::newRow("Meta+Backspace is a shortcut") << int(Qt::Key_Backspace) << meta << "51:256"
                                                  << "Meta+Backspace" << 0;
    QTest::newRow("Escape cancels") << int(Qt::Key_Escape) << 0 << "(absent)"
                                    << "Meta+Alt+Shift+4" << 0;
    QTest::newRow("Ctrl+Escape is a shortcut") << int(Qt::Key_Escape) << ctrl << "53:4096"
                                               << "Ctrl+Esc" << 0;
}

void tst_ShortcutRecorder::keys() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, storedText);
    QFETCH(QString, buttonText);
    QFETCH(int, beeps);
    auto* button = recorder(window.get(), HotkeyAction::captureArea);
    QCOMPARE(button->text(), QStringLiteral("Meta+Alt+Shift+4"));

    click(button);
    QCOMPARE(button->text(), QStringLiteral("Press some keys..."));
    // While recording, no hot key may be registered; pressing one in use would otherwise start its
    // action and not reach the button.
    QVERIFY(fixture->hotkeys.suspended);
    QVERIFY(fixture->hotkeys.registered.isEmpty());

    QTest::keyClick(button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(stored(HotkeyAction::captureArea), storedText);
    QCOMPARE(button->text(), buttonText);
    QCOMPARE(fixture->beeps, beeps);
    // A refused key leaves the recording running and the hot keys suspended, so the checks on
    // registering again do not apply to those rows.
    const bool stillRecording = beeps > 0;
    QCOMPARE(fixture->hotkeys.suspended, stillRecording);
    if (stillRecording)
        return;
    // Registered again with what is now in force.
    QCOMPARE(fixture->hotkeys.registered.value(HotkeyAction::captureArea),
             Prefs::shortcut(HotkeyAction::captureArea).value_or(Shortcut{}));
    // For a removed shortcut both sides of the comparison above fall back to an empty Shortcut and
    // match. This one makes sure that the action is not registered at all.
    QCOMPARE(fixture->hotkeys.registered.contains(HotkeyAction::captureArea),
             Prefs::shortcut(HotkeyAction::captureArea).has_value());
    // Escape ends the recording like the other accepted keys but changes nothing, so no change is
    // announced.
    const bool cancelled = QTest::currentDataTag() == QByteArray("Escape cancels");
    QCOMPARE(fixture->shortcutsChanged, cancelled ? 0 : 1);
    QVERIFY(fixture->alerts.shown.isEmpty());
}

void tst_ShortcutRecorder::modifierGlyphsWhileHeld() {
    auto* button = recorder(window.get(), HotkeyAction::uploadFile);
    click(button);
    // One event per key, as the window system sends them: the state before the key.
    const auto send = [button](QEvent::Type type, int key, Qt::KeyboardModifiers held) {
        // Built by hand because keyClick() sends press and release together. The recorder has to
        // add the pressed key to the held state and take the released one away: releasing Alt
        // while Meta, Ctrl and Alt are held must show "Meta+Ctrl+". The order shown is fixed and
        // does not follow the order of pressing.
        QKeyEvent event(type, key, held);
        QApplication::sendEvent(button, &event);
        return button->text();
    };
    const auto alt = Qt::AltModifier, meta = Qt::MetaModifier, ctrl = Qt::ControlModifier;
    QCOMPARE(send(QEvent::KeyPress, Qt::Key_Alt, {}), QStringLiteral("Alt+"));
    QCOMPARE(send(QEvent::KeyPress, Qt::Key_Super_L, alt), QStringLiteral("Meta+Alt+"));
    QCOMPARE(send(QEvent::KeyPress, Qt::Key_Control, alt | meta), QStringLiteral("Meta+Ctrl+Alt+"));
    QCOMPARE(send(QEvent::KeyRelease, Qt::Key_Alt, alt | meta | ctrl),
             QStringLiteral("Meta+Ctrl+"));
    QCOMPARE(send(QEvent::KeyRelease, Qt::Key_Control, meta | ctrl), QStringLiteral("Meta+"));
    // With the last modifier released the prompt returns and the recording goes on.
    QCOMPARE(send(QEvent::KeyRelease, Qt::Key_Super_L, meta), QStringLiteral("Press some keys..."));
    QVERIFY(fixture->hotkeys.suspended);
    QCOMPARE(stored(HotkeyAction::uploadFile), QStringLiteral("(absent)"));
}

// Nothing is stored for Capture Desktop, so its default must count as taken too. The new shortcut
// is dropped before anything is written, the recording ends, and the full set of hot keys is
// registered again.
void tst_ShortcutRecorder::conflictWithAnotherActionsDefault() {
    auto* button = recorder(window.get(), HotkeyAction::captureArea);
    click(button);
    QTest::keyClick(button, Qt::Key_3, Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    QCOMPARE(fixture->alerts.shown.size(), 1);
    QCOMPARE(fixture->alerts.shown[0].message, QStringLiteral("Shortcut already in use"));
    QCOMPARE(fixture->alerts.shown[0].informative,
             QStringLiteral("Meta+Alt+Shift+3 is already the shortcut for Capture Desktop."));
    QCOMPARE(stored(HotkeyAction::captureArea), QStringLiteral("(absent)"));
    QCOMPARE(button->text(), QStringLiteral("Meta+Alt+Shift+4"));
    QVERIFY(!fixture->hotkeys.suspended);
    QCOMPARE(fixture->hotkeys.registered.size(), HotkeyActions::all().size());
    QCOMPARE(fixture->shortcutsChanged, 0);
}

// The key pressed is the action's own default, so the search for a conflict has to leave out the
// action being recorded.
void tst_ShortcutRecorder::ownShortcutAgainIsNoConflict() {
    auto* button = recorder(window.get(), HotkeyAction::captureDesktop);
    click(button);
    QTest::keyClick(button, Qt::Key_3, Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    QVERIFY(fixture->alerts.shown.isEmpty());
    // The default is now explicit text.
    QCOMPARE(stored(HotkeyAction::captureDesktop),
             HotkeyActions::defaultShortcut(HotkeyAction::captureDesktop).storage());
}

// A rollback writes the shortcut that was in force and not the state of the entry. An absent one
// therefore turns into the default as text, "21:2816", while an empty one stays empty.
void tst_ShortcutRecorder::refusalRollsBack_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("default becomes explicit") << "(absent)"
                                              << "21:2816";
    QTest::newRow("own shortcut") << "40:4096"
                                  << "40:4096";
    QTest::newRow("none") << ""
                          << "";
}

void tst_ShortcutRecorder::refusalRollsBack() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    if (before != u"(absent)")
        Prefs::set(Prefs::shortcutKey(HotkeyAction::captureArea), before);
    window->refreshAll();
    const Shortcut taken{Shortcut::fromStorage("31:4096").value()}; // Ctrl+O
    fixture->hotkeys.refused = {taken};
    auto* button = recorder(window.get(), HotkeyAction::captureArea);
    click(button);
    QTest::keyClick(button, Qt::Key_O, Qt::ControlModifier);

    QCOMPARE(stored(HotkeyAction::captureArea), after);
    QCOMPARE(fixture->alerts.shown.size(), 1);
    QCOMPARE(fixture->alerts.shown[0].message, QStringLiteral("Shortcut unavailable"));
    QCOMPARE(fixture->alerts.shown[0].informative,
             QStringLiteral("Ctrl+O is already used by another app, so quonk can't use it."));
    const auto previous = Shortcut::fromStorage(after);
    QCOMPARE(button->text(), previous ? ShortcutText::of(*previous) : QStringLiteral("None"));
    QVERIFY(!fixture->hotkeys.failed.contains(HotkeyAction::captureArea));
    QCOMPARE(fixture->hotkeys.registered.contains(HotkeyAction::captureArea), previous.has_value());
    QCOMPARE(fixture->hotkeys.calls.count(QStringLiteral("registerAll")), 2);
    QCOMPARE(fixture->shortcutsChanged, 1);
}

void tst_ShortcutRecorder::secondRecorderStopsTheFirst() {
    auto* first = recorder(window.get(), HotkeyAction::captureArea);
    auto* second = recorder(window.get(), HotkeyAction::captureWindow);
    click(first);
    click(second);
    QCOMPARE(first->text(), QStringLiteral("Meta+Alt+Shift+4"));
    QCOMPARE(second->text(), QStringLiteral("Press some keys..."));
    QCOMPARE(fixture->hotkeys.calls, QStringList({"suspend", "unregisterAll", "resume",
                                                  "registerAll", "suspend", "unregisterAll"}));
    // Clicking the recording button again stops it.
    click(second);
    QVERIFY(!fixture->hotkeys.suspended);
    QCOMPARE(second->text(),
             ShortcutText::of(HotkeyActions::defaultShortcut(HotkeyAction::captureWindow)));
}

void tst_ShortcutRecorder::resetToDefaults() {
    Prefs::set(Prefs::shortcutKey(HotkeyAction::captureArea), QStringLiteral("40:4096"));
    Prefs::set(Prefs::shortcutKey(HotkeyAction::uploadFile), QString());
    window->refreshAll();
    auto* reset = child<QPushButton>(window.get(), "resetShortcutsButton");
    click(reset);
    for (HotkeyAction action : HotkeyActions::all()) {
        QCOMPARE(stored(action), QStringLiteral("(absent)"));
        QCOMPARE(recorder(window.get(), action)->text(),
                 ShortcutText::of(HotkeyActions::defaultShortcut(action)));
    }
    QVERIFY(fixture->alerts.shown.isEmpty());
    QCOMPARE(fixture->shortcutsChanged, 1);

    // Defaults held by another application are listed in one alert.
    fixture->hotkeys.refused = {HotkeyActions::defaultShortcut(HotkeyAction::captureDesktop),
                                HotkeyActions::defaultShortcut(HotkeyAction::uploadClipboard)};
    click(recorder(window.get(), HotkeyAction::toggle));
    click(reset);
    QVERIFY(!fixture->hotkeys.suspended);
    QCOMPARE(fixture->alerts.shown.size(), 1);
    QCOMPARE(fixture->alerts.shown[0].message, QStringLiteral("Shortcut unavailable"));
    QCOMPARE(fixture->alerts.shown[0].informative,
             "These shortcuts are already used by another app: " +
                 ShortcutText::of(HotkeyActions::defaultShortcut(HotkeyAction::captureDesktop)) +
                 ", " +
                 ShortcutText::of(HotkeyActions::defaultShortcut(HotkeyAction::uploadClipboard)));
}

void tst_ShortcutRecorder::closingTheWindowEndsRecording() {
    auto* button = recorder(window.get(), HotkeyAction::uploadClipboard);
    click(button);
    QVERIFY(fixture->hotkeys.suspended);
    QVERIFY(window->close());
    QVERIFY(!fixture->hotkeys.suspended);
    QCOMPARE(fixture->hotkeys.registered.size(), HotkeyActions::all().size());
    QCOMPARE(button->text(),
             ShortcutText::of(HotkeyActions::defaultShortcut(HotkeyAction::uploadClipboard)));
    // Keys no longer go to the recorder.
    QTest::keyClick(button, Qt::Key_K, Qt::ControlModifier);
    QCOMPARE(stored(HotkeyAction::uploadClipboard), QStringLiteral("(absent)"));
}

QTEST_MAIN(tst_ShortcutRecorder)
#include "tst_ShortcutRecorder.moc"
