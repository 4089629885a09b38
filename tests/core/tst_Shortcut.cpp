#include "quonk/core/HotkeyAction.h"
#include "quonk/core/Shortcut.h"
#include "quonk/keys/ShortcutText.h"
#include "quonk/platform/x11/X11KeyMap.h"

#include <QKeySequence>
#include <QTest>
#include <X11/X.h>
#include <X11/keysym.h>

using OptionalShortcut = std::optional<Shortcut>;
// The optional type is a column of its own, so that a row can expect "not parsed" as well as a
// value.
Q_DECLARE_METATYPE(OptionalShortcut)
Q_DECLARE_METATYPE(HotkeyAction)

class tst_Shortcut : public QObject {
    Q_OBJECT
private slots:
    void parsesStoredText_data();
    void parsesStoredText();
    void storedTextRoundTrips();
    void displayText_data();
    void displayText();
    void modifierTextKeepsQtsOrder_data();
    void modifierTextKeepsQtsOrder();
    void carbonModifiersFromQt_data();
    void carbonModifiersFromQt();
    void keyTables();
    void actions_data();
    void actions();
    void x11KeysymForEveryNamedKey();
    void x11Keysyms_data();
    void x11Keysyms();
    void x11ModifierMask();
};

// Stored text is two decimal numbers parted by a colon, key code first: "21:2816" is key 21 with
// 2816 = 0x0B00. Empty pieces are skipped, so extra colons do no harm, but exactly two pieces must
// be left and both must fit 32 bits.
void tst_Shortcut::parsesStoredText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<OptionalShortcut>("expected");
    const OptionalShortcut area = Shortcut{21, 0x0B00};
    QTest::newRow("area") << "21:2816" << area;
    QTest::newRow("toggle") << "35:6144" << OptionalShortcut(Shortcut{35, 0x1800});
    QTest::newRow("leading colon") << ":21:2816" << area;
    QTest::newRow("doubled colon") << "21::2816" << area;
    QTest::newRow("trailing colon") << "21:2816:" << area;
    // 4294967295 is the largest 32-bit number. Bits without a meaning are kept as read; one more,
    // 4294967296, is refused below instead of wrapping to 0.
    QTest::newRow("unknown bits kept")
        << "0:4294967295" << OptionalShortcut(Shortcut{0, 0xFFFFFFFF});
    QTest::newRow("empty") << "" << OptionalShortcut();
    QTest::newRow("one piece") << "21" << OptionalShortcut();
    QTest::newRow("one piece and colon") << "21:" << OptionalShortcut();
    QTest::newRow("three pieces") << "21:2816:5" << OptionalShortcut();
    QTest::newRow("letter") << "a:1" << OptionalShortcut();
    QTest::newRow("key code too large") << "4294967296:0" << OptionalShortcut();
    QTest::newRow("mask too large") << "21:4294967296" << OptionalShortcut();
    QTest::newRow("negative") << "-1:2816" << OptionalShortcut();
    // Spaces are refused, not trimmed.
    QTest::newRow("space") << "21: 2816" << OptionalShortcut();
}

void tst_Shortcut::parsesStoredText() {
    QFETCH(QString, text);
    QFETCH(OptionalShortcut, expected);
    QCOMPARE(Shortcut::fromStorage(text), expected);
}

void tst_Shortcut::storedTextRoundTrips() {
    const Shortcut shortcut{21, 0x0B00};
    QCOMPARE(shortcut.storage(), QStringLiteral("21:2816"));
    // The largest key code has to survive writing and reading as an unsigned number.
    QCOMPARE(Shortcut::fromStorage(Shortcut{4294967295u, 7}.storage()), Shortcut({4294967295u, 7}));
}

// The mask bits are 0x0100 for Meta, 0x0200 for Shift, 0x0800 for Alt and 0x1000 for Ctrl. 0x0B00
// is thus 0x0800 + 0x0200 + 0x0100 and gives "Meta+Alt+Shift+", while 0x1800 gives "Ctrl+Alt+".
void tst_Shortcut::displayText_data() {
    QTest::addColumn<quint32>("keyCode");
    QTest::addColumn<quint32>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::newRow("area") << 21u << 0x0B00u << "Meta+Alt+Shift+4";
    QTest::newRow("toggle") << 35u << 0x1800u << "Ctrl+Alt+P";
    QTest::newRow("all four") << 0u << 0x1B00u << "Meta+Ctrl+Alt+Shift+A";
    // A code without a name shows its number, so that a stored shortcut for an unknown key can
    // still be told apart.
    QTest::newRow("unnamed key") << 10u << 0x0100u << "Meta+Key 10";
    QTest::newRow("unnamed key alone") << 10u << 0u << "Key 10";
    QTest::newRow("space") << 49u << 0u << "Space";
    QTest::newRow("backspace") << 51u << 0x1000u << "Ctrl+Backspace";
    QTest::newRow("return") << 36u << 0x0100u << "Meta+Return";
    QTest::newRow("backslash") << 42u << 0u << "\\";
    QTest::newRow("grave") << 50u << 0u << "`";
    QTest::newRow("F13") << 105u << 0x1000u << "Ctrl+F13";
    // Keypad keys carry "Num+" so that they differ from the same digit in the main block.
    QTest::newRow("keypad 1") << 83u << 0x0100u << "Meta+Num+1";
    QTest::newRow("keypad enter") << 76u << 0u << "Num+Enter";
    QTest::newRow("left arrow") << 123u << 0x0200u << "Shift+Left";
    QTest::newRow("other bits ignored") << 0u << 0x0001u << "A";
}

void tst_Shortcut::displayText() {
    QFETCH(quint32, keyCode);
    QFETCH(quint32, modifiers);
    QFETCH(QString, text);
    const Shortcut shortcut{keyCode, modifiers};
    QCOMPARE(ShortcutText::of(shortcut), text);
    // Menus and key events see the same key: Qt's own text of it is the same.
    if (const auto key = shortcut.keyCombination())
        QCOMPARE(QKeySequence(*key).toString(QKeySequence::NativeText), text);
}

void tst_Shortcut::modifierTextKeepsQtsOrder_data() {
    QTest::addColumn<quint32>("mask");
    QTest::addColumn<QString>("text");
    QTest::newRow("all four") << 0x1B00u << "Meta+Ctrl+Alt+Shift+";
    QTest::newRow("none") << 0u << "";
    QTest::newRow("super") << 0x0100u << "Meta+";
    // The order of the text is fixed and doesn't follow the values of the bits: Shift is the lower
    // bit but comes after Ctrl.
    QTest::newRow("shift and control") << 0x1200u << "Ctrl+Shift+";
}

void tst_Shortcut::modifierTextKeepsQtsOrder() {
    QFETCH(quint32, mask);
    QFETCH(QString, text);
    QCOMPARE(ShortcutText::modifiers(mask), text);
}

void tst_Shortcut::carbonModifiersFromQt_data() {
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<quint32>("mask");
    QTest::newRow("none") << Qt::KeyboardModifiers() << 0u;
    // Qt marks keypad keys with this flag; it describes the key, not a held modifier, so it must
    // not end up in the mask. The group switch flag below is dropped in the same way.
    QTest::newRow("keypad only") << Qt::KeyboardModifiers(Qt::KeypadModifier) << 0u;
    QTest::newRow("meta with shift") << (Qt::MetaModifier | Qt::ShiftModifier) << 0x0300u;
    QTest::newRow("control") << Qt::KeyboardModifiers(Qt::ControlModifier) << 0x1000u;
    QTest::newRow("alt") << Qt::KeyboardModifiers(Qt::AltModifier) << 0x0800u;
    QTest::newRow("all and group switch")
        << (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier |
            Qt::GroupSwitchModifier)
        << 0x1B00u;
}

void tst_Shortcut::carbonModifiersFromQt() {
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(quint32, mask);
    QCOMPARE(Shortcut::carbonModifiers(modifiers), mask);
}

void tst_Shortcut::keyTables() {
    QCOMPARE(Shortcut::names().size(), 100);
    // Listed from F1 to F20, so the entry at index i has the name F(i+1): 122 is F1 and 90 is F20.
    // The codes follow no numeric order, so the list can't be replaced by a range.
    const QList<quint32> fKeys{122, 120, 99,  118, 96,  97,  98, 100, 101, 109,
                               103, 111, 105, 107, 113, 106, 64, 79,  80,  90};
    // Twenty entries here and twenty different codes found in the loop together mean that the set
    // holds nothing else.
    QCOMPARE(Shortcut::functionKeys().size(), 20);
    for (int i = 0; i < fKeys.size(); ++i) {
        QVERIFY(Shortcut::functionKeys().contains(fKeys[i]));
        QCOMPARE(Shortcut::keyName(fKeys[i]), QStringLiteral("F%1").arg(i + 1));
    }
    QCOMPARE(Shortcut::keyName(10), QStringLiteral("Key 10"));
    // keyName() has its own short forms: key 76 is a symbol here, while displayText() writes it as
    // "Num+Enter".
    QCOMPARE(Shortcut::keyName(76), QStringLiteral("⌤"));
    QCOMPARE(Shortcut::keyName(71), QStringLiteral("⌧"));
    QCOMPARE(Shortcut::keyName(65), QStringLiteral("Num."));
}

void tst_Shortcut::actions_data() {
    QTest::addColumn<HotkeyAction>("action");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("label");
    QTest::newRow("area") << HotkeyAction::captureArea << "captureArea"
                          << "Capture Area"
                          << "Meta+Alt+Shift+4" << 0 << "capture-area"
                          << "Capture Area:";
    QTest::newRow("desktop") << HotkeyAction::captureDesktop << "captureDesktop"
                             << "Capture Desktop"
                             << "Meta+Alt+Shift+3" << 1 << "capture-desktop"
                             << "Capture full screen:";
    QTest::newRow("window") << HotkeyAction::captureWindow << "captureWindow"
                            << "Capture Window"
                            << "Meta+Alt+Shift+2" << 2 << "capture-window"
                            << "Capture window:";
    QTest::newRow("file") << HotkeyAction::uploadFile << "uploadFile"
                          << "Upload File"
                          << "Meta+Alt+Shift+U" << 3 << "upload-file"
                          << "Upload File:";
    QTest::newRow("clipboard") << HotkeyAction::uploadClipboard << "uploadClipboard"
                               << "Upload Clipboard"
                               << "Meta+Alt+Shift+5" << 4 << "upload-clipboard"
                               << "Upload Clipboard:";
    QTest::newRow("toggle") << HotkeyAction::toggle << "toggle"
                            << "Disable quonking"
                            << "Ctrl+Alt+P" << 5 << "toggle-uploads"
                            << "Toggle quonk functionality:";
    QTest::newRow("area, then the editor") << HotkeyAction::captureAreaEdit << "captureAreaEdit"
                                           << "Capture Area and Edit"
                                           << "Meta+Ctrl+Alt+Shift+4" << 6 << "capture-area-edit"
                                           << "Capture Area and edit:";
    QTest::newRow("last capture in the editor")
        << HotkeyAction::editLastCapture << "editLastCapture"
        << "Edit Last Capture"
        << "Meta+Alt+Shift+E" << 9 << "edit-last-capture"
        << "Edit last capture:";
    QTest::newRow("record area") << HotkeyAction::recordArea << "recordArea"
                                 << "Record Area"
                                 << "Meta+Alt+Shift+R" << 10 << "record-area"
                                 << "Record area:";
    QTest::newRow("stop recording") << HotkeyAction::stopRecording << "stopRecording"
                                    << "Stop Recording"
                                    << "Meta+Alt+Shift+S" << 13 << "stop-recording"
                                    << "Stop recording:";
}

void tst_Shortcut::actions() {
    QFETCH(HotkeyAction, action);
    QFETCH(QString, raw);
    QFETCH(QString, title);
    QFETCH(QString, shortcut);
    QFETCH(int, position);
    QFETCH(QString, command);
    QFETCH(QString, label);
    QCOMPARE(HotkeyActions::rawValue(action), raw);
    QCOMPARE(HotkeyActions::info(action).commandName, command);
    QCOMPARE(HotkeyActions::info(action).settingsLabel, label);
    QCOMPARE(HotkeyActions::title(action), title);
    QCOMPARE(ShortcutText::of(HotkeyActions::defaultShortcut(action)), shortcut);
    QCOMPARE(HotkeyActions::all().size(), 14);
    QCOMPARE(HotkeyActions::all().indexOf(action), position);
}

// Compares both ways for codes 0 to 255: a named key without a keysym fails, and so does a keysym
// for a key without a name. A key added to one table must be added to the other.
void tst_Shortcut::x11KeysymForEveryNamedKey() {
    for (quint32 code = 0; code < 256; ++code)
        QCOMPARE(X11KeyMap::keysym(code).has_value(), Shortcut::names().contains(code));
}

void tst_Shortcut::x11Keysyms_data() {
    QTest::addColumn<quint32>("keyCode");
    QTest::addColumn<quint32>("keysym");
    // Letters map to the lower-case keysym although the display name is "A"; Shift is carried by
    // the modifier mask instead.
    QTest::newRow("A") << 0u << quint32(XK_a);
    QTest::newRow("4") << 21u << quint32(XK_4);
    QTest::newRow("U") << 32u << quint32(XK_u);
    QTest::newRow("P") << 35u << quint32(XK_p);
    QTest::newRow("grave") << 50u << quint32(XK_grave);
    QTest::newRow("keypad enter") << 76u << quint32(XK_KP_Enter);
    // Two different keys: 117 deletes forwards and maps to XK_Delete, while 51, the next row, is
    // the backspace key.
    QTest::newRow("forward delete") << 117u << quint32(XK_Delete);
    QTest::newRow("delete") << 51u << quint32(XK_BackSpace);
    // XK_Next is X11's name for Page Down.
    QTest::newRow("page down") << 121u << quint32(XK_Next);
    QTest::newRow("F20") << 90u << quint32(XK_F20);
}

void tst_Shortcut::x11Keysyms() {
    QFETCH(quint32, keyCode);
    QFETCH(quint32, keysym);
    QCOMPARE(X11KeyMap::keysym(keyCode), std::optional<quint32>(keysym));
}

void tst_Shortcut::x11ModifierMask() {
    // Meta becomes Mod4 and Alt becomes Mod1: 0x0B00 has the bits of Meta, Alt and Shift, and so
    // gives these three.
    QCOMPARE(X11KeyMap::modifierMask(0x0B00), quint16(Mod4Mask | ShiftMask | Mod1Mask));
    QCOMPARE(X11KeyMap::modifierMask(0x1800), quint16(ControlMask | Mod1Mask));
    // Bits that stand for no modifier are dropped, so they can't reach X11 as one of its own mask
    // bits.
    QCOMPARE(X11KeyMap::modifierMask(0x0001), quint16(0));
}

// Needs no display: the X11 headers supply only constants here, and the key tables are plain
// lookups.
QTEST_GUILESS_MAIN(tst_Shortcut)
#include "tst_Shortcut.moc"
