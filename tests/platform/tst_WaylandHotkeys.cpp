// How global shortcuts are set up on Wayland: which route a session takes,
// from the environment and the installed portal backends, a shortcut in each
// desktop's key syntax, and the desktops' own bindings of quonk read back.
#include "quonk/platform/wayland/BoundKeyText.h"
#include "quonk/platform/wayland/DesktopPortals.h"
#include "quonk/platform/wayland/GnomeCustomShortcuts.h"
#include "quonk/platform/wayland/HotkeyRoute.h"
#include "quonk/platform/wayland/KeyTriggers.h"
#include "quonk/platform/wayland/SwayKeyBindings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using Kind = HotkeyRoute::Kind;
using Desktop = HotkeyRoute::Desktop;
// Runs the hotkey helpers on plain text, lists and a made-up environment, one table row at a time:
// each slot ending in _data fills the columns that its namesake reads by QFETCH. initTestCase
// first writes portal descriptions to a shared directory, and route points the choice at that
// directory or at a copy without KDE's file. The triggers rows go both ways, from key code to
// desktop text and back to a Qt key, while the remaining tables feed the list merge and the
// parsers alone.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Desktop)

class tst_WaylandHotkeys : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void route_data();
    void route();
    void triggers_data();
    void triggers();
    void gnomeListMerge_data();
    void gnomeListMerge();
    void readBack_data();
    void readBack();
    void swayConfig_data();
    void swayConfig();

private:
    // Filled once in initTestCase and read by the rows of route, so no row may change it; a row
    // that needs fewer backends uses a directory of its own.
    QTemporaryDir m_portals;
};

void tst_WaylandHotkeys::initTestCase() {
    // As Debian 12's backends describe themselves.
    const QList<std::pair<const char*, const char*>> files{
        {"kde.portal", "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.kde\n"
                       "Interfaces=org.freedesktop.impl.portal.Screenshot;"
                       "org.freedesktop.impl.portal.GlobalShortcuts;\nUseIn=KDE\n"},
        {"gnome.portal", "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.gnome\n"
                         "Interfaces=org.freedesktop.impl.portal.Screenshot;\nUseIn=gnome\n"},
        {"wlr.portal", "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.wlr\n"
                       "Interfaces=org.freedesktop.impl.portal.Screenshot;\n"
                       "UseIn=wlroots;sway;Wayfire;river;phosh;Hyprland;\n"},
    };
    // Each file is closed, and so written out, when its turn of the loop ends, before route reads
    // it. A QVERIFY that fails here makes QtTest skip the tests instead of running them without
    // the files.
    for (const auto& [name, text] : files) {
        QFile file(m_portals.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
}

void tst_WaylandHotkeys::route_data() {
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<bool>("wayland");
    QTest::addColumn<bool>("kdePortalInstalled");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<Desktop>("owner");

    // kde.portal names KDE in UseIn and GlobalShortcuts in Interfaces, which gives the portal
    // route. The next row leaves that file out, and the choice falls back to kglobalaccel.
    QTest::newRow("Plasma with its portal")
        << "KDE" << true << true << Kind::portal << Desktop::other;
    QTest::newRow("Plasma without a portal")
        << "KDE" << true << false << Kind::kglobalaccel << Desktop::other;
    // Another desktop's GlobalShortcuts backend never fires there.
    QTest::newRow("sway beside KDE's backend")
        << "sway" << true << true << Kind::desktopOwned << Desktop::sway;
    QTest::newRow("GNOME beside KDE's backend")
        << "ubuntu:GNOME" << true << true << Kind::desktopOwned << Desktop::gnome;
    // wlr.portal does name Hyprland in UseIn, but its Interfaces hold Screenshot alone, so no
    // portal route results.
    QTest::newRow("a desktop nobody lists")
        << "Hyprland" << true << true << Kind::desktopOwned << Desktop::other;
    // KDE's backend is installed here too: without a Wayland display the route is xcb, whatever
    // the portal offers.
    QTest::newRow("Plasma on X11") << "KDE" << false << true << Kind::xcb << Desktop::other;
}

void tst_WaylandHotkeys::route() {
    QFETCH(QString, desktop);
    QFETCH(bool, wayland);
    QFETCH(bool, kdePortalInstalled);
    QFETCH(Kind, kind);
    QFETCH(Desktop, owner);

    QTemporaryDir withoutKde;
    for (const char* name : {"gnome.portal", "wlr.portal"})
        QVERIFY(QFile::copy(m_portals.filePath(QLatin1String(name)),
                            withoutKde.filePath(QLatin1String(name))));
    // Starts empty rather than from the system's environment, so the variables of the session the
    // test runs in are not passed on.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
    environment.insert(wayland ? QStringLiteral("WAYLAND_DISPLAY") : QStringLiteral("DISPLAY"),
                       wayland ? QStringLiteral("wayland-0") : QStringLiteral(":0"));
    environment.insert(QStringLiteral("XDG_DESKTOP_PORTAL_DIR"),
                       kdePortalInstalled ? m_portals.path() : withoutKde.path());
    const HotkeyRoute route = HotkeyRoute::choose(DesktopSession::detect(environment),
                                                  DesktopPortals::offered(environment));
    QCOMPARE(route.kind, kind);
    QCOMPARE(route.desktop, owner);
}

void tst_WaylandHotkeys::triggers_data() {
    QTest::addColumn<quint32>("keyCode");
    QTest::addColumn<quint32>("modifiers");
    QTest::addColumn<QString>("sway");
    QTest::addColumn<QString>("gnome");
    QTest::addColumn<QString>("portal");
    QTest::addColumn<int>("qtKey");

    const int metaAltShift = Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier;
    // The modifier bits can be read off the rows: 0x0100 is ⌘, 0x1000 is ⌃, 0x0800 is ⌥, and
    // 0x0B00 is 0x0100 + 0x0200 + 0x0800, which leaves 0x0200 for ⇧. The texts are compared whole,
    // so the order of the modifiers counts as well.
    QTest::newRow("⌥⇧⌘4") << 21u << 0x0B00u << "Mod4+Mod1+Shift+4"
                          << "<Super><Alt><Shift>4"
                          << "LOGO+ALT+SHIFT+4" << (metaAltShift | Qt::Key_4);
    QTest::newRow("⌃⌥P") << 35u << 0x1800u << "Ctrl+Mod1+p"
                         << "<Control><Alt>p"
                         << "CTRL+ALT+p"
                         << (Qt::ControlModifier | Qt::AltModifier | Qt::Key_P).toCombined();
    QTest::newRow("F6 alone") << 97u << 0u << "F6"
                              << "F6"
                              << "F6" << int(Qt::Key_F6);
    QTest::newRow("⌘⌫") << 51u << 0x0100u << "Mod4+BackSpace"
                        << "<Super>BackSpace"
                        << "LOGO+BackSpace" << (Qt::MetaModifier | Qt::Key_Backspace).toCombined();
    QTest::newRow("⌃[") << 33u << 0x1000u << "Ctrl+bracketleft"
                        << "<Control>bracketleft"
                        << "CTRL+bracketleft"
                        << (Qt::ControlModifier | Qt::Key_BracketLeft).toCombined();
    // The keypad digit must stay apart from the 5 in the top row: KP_5 in the texts,
    // KeypadModifier in the Qt key.
    QTest::newRow("⌃Num5") << 87u << 0x1000u << "Ctrl+KP_5"
                           << "<Control>KP_5"
                           << "CTRL+KP_5"
                           << (Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_5).toCombined();
    // Key 10 has no name on a US keyboard: no desktop can bind it.
    QTest::newRow("unnamed key") << 10u << 0x0100u << ""
                                 << ""
                                 << "" << 0;
}

void tst_WaylandHotkeys::triggers() {
    QFETCH(quint32, keyCode);
    QFETCH(quint32, modifiers);
    QFETCH(QString, sway);
    QFETCH(QString, gnome);
    QFETCH(QString, portal);
    QFETCH(int, qtKey);

    const Shortcut shortcut{keyCode, modifiers};
    // value_or turns a missing result into the empty text or 0 that the unnamed key's row expects;
    // a real key's row therefore fails if a conversion gives nothing.
    QCOMPARE(KeyTriggers::sway(shortcut).value_or(QString()), sway);
    QCOMPARE(KeyTriggers::gnome(shortcut).value_or(QString()), gnome);
    QCOMPARE(KeyTriggers::portal(shortcut).value_or(QString()), portal);
    QCOMPARE(KeyTriggers::qtKey(shortcut).value_or(0), qtKey);
    // Each desktop's text reads back as the same key.
    const QKeySequence key = qtKey ? QKeySequence(qtKey) : QKeySequence();
    // Sway's and the portal's texts share a parser, which has to take both Mod4 and LOGO for Meta;
    // GNOME's bracketed modifiers go through another. For the unnamed key, empty text must give an
    // empty sequence.
    QCOMPARE(BoundKeyText::keys(sway), key);
    QCOMPARE(BoundKeyText::gnome(gnome), key);
    QCOMPARE(BoundKeyText::keys(portal), key);
}

void tst_WaylandHotkeys::gnomeListMerge_data() {
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QStringList>("merged");

    const QString mine = QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/"
                                        "custom-keybindings/custom0/");
    const QString area = GnomeCustomShortcuts::path(QStringLiteral("capture-area"));
    const QString file = GnomeCustomShortcuts::path(QStringLiteral("upload-file"));
    QTest::newRow("empty list") << QStringList{} << QStringList{area, file};
    QTest::newRow("the user's own entry stays first")
        << QStringList{mine} << QStringList{mine, area, file};
    // Entries keep their places, even when one of quonk's comes before the user's: area is found
    // and left alone, and just file is appended.
    QTest::newRow("added before: nothing doubles")
        << QStringList{area, mine} << QStringList{area, mine, file};
}

void tst_WaylandHotkeys::gnomeListMerge() {
    QFETCH(QStringList, existing);
    QFETCH(QStringList, merged);
    const QStringList ours{GnomeCustomShortcuts::path(QStringLiteral("capture-area")),
                           GnomeCustomShortcuts::path(QStringLiteral("upload-file"))};
    QCOMPARE(GnomeCustomShortcuts::merged(existing, ours), merged);
}

void tst_WaylandHotkeys::readBack_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QKeySequence>("key");

    QTest::newRow("Plasma's text") << "Meta+Alt+Shift+4" << QKeySequence("Meta+Alt+Shift+4");
    QTest::newRow("Qt's key name") << "Ctrl+PgUp" << QKeySequence("Ctrl+PgUp");
    // The last plus is the key and the one before it the separator, so a plain split at every plus
    // would lose the key. In Mod4+ below nothing follows the separator, and no key results.
    QTest::newRow("plus itself") << "Meta++" << QKeySequence(Qt::MetaModifier | Qt::Key_Plus);
    QTest::newRow("sway ignores case") << "MOD4+Shift+Q" << QKeySequence("Meta+Shift+Q");
    // One unknown part voids the whole text; a result of 4 alone would show a shortcut that is not
    // bound.
    QTest::newRow("an unknown modifier") << "Mod3+4" << QKeySequence();
    QTest::newRow("no key") << "Mod4+" << QKeySequence();
    QTest::newRow("an unknown key") << "Mod4+NoSuchKey" << QKeySequence();
}

void tst_WaylandHotkeys::readBack() {
    QFETCH(QString, text);
    QFETCH(QKeySequence, key);
    QCOMPARE(BoundKeyText::keys(text), key);
}

void tst_WaylandHotkeys::swayConfig_data() {
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QKeySequence>("key");

    const QKeySequence metaAltShift3("Meta+Alt+Shift+3");
    QTest::newRow("as the Key Bindings tab writes it")
        << "bindsym Mod4+Mod1+Shift+3 exec quonk --action capture-desktop\n"
        << "capture-desktop" << metaAltShift3;
    // $modifier begins with $mod, so the two names must be kept apart: $mod+Mod1+Shift+3 becomes
    // Mod4+Mod1+Shift+3. The flags before the keys are skipped, and /usr/bin/quonk counts as
    // quonk.
    QTest::newRow("variables, flags and a full path")
        << "set $mod Mod4\nset $modifier Ctrl\n"
           "bindsym --to-code --no-repeat $mod+Mod1+Shift+3 exec /usr/bin/quonk --action "
           "capture-desktop\n"
        << "capture-desktop" << metaAltShift3;
    QTest::newRow("a line continued")
        << "bindsym Mod4+Mod1+Shift+3 \\\n    exec quonk --action capture-desktop\n"
        << "capture-desktop" << metaAltShift3;
    QTest::newRow("the first binding counts")
        << "bindsym Mod4+Mod1+Shift+3 exec quonk --action capture-desktop\n"
           "bindsym F9 exec quonk --action capture-desktop\n"
        << "capture-desktop" << metaAltShift3;
    QTest::newRow("commented out")
        << "# bindsym Mod4+Mod1+Shift+3 exec quonk --action capture-desktop\n"
        << "capture-desktop" << QKeySequence();
    // A binding in a mode block works only while that mode is on, so it is not reported as the
    // action's shortcut.
    QTest::newRow("only in a mode")
        << "mode \"shot\" {\n    bindsym d exec quonk --action capture-desktop\n}\n"
        << "capture-desktop" << QKeySequence();
    // The name ends in quonk, so comparing the ending alone would wrongly match it.
    QTest::newRow("another program") << "bindsym Mod4+3 exec otherquonk --action capture-desktop\n"
                                     << "capture-desktop" << QKeySequence();
    // The closing brace must end the skipping, or bindings after a mode would be lost.
    QTest::newRow("after a mode")
        << "mode \"resize\" {\n    bindsym h resize shrink width 10px\n}\n"
           "bindsym Ctrl+Shift+u exec quonk --action upload-file\n"
        << "upload-file" << QKeySequence("Ctrl+Shift+U");
}

void tst_WaylandHotkeys::swayConfig() {
    QFETCH(QString, config);
    QFETCH(QString, action);
    QFETCH(QKeySequence, key);
    const QHash<QString, QKeySequence> keys = SwayKeyBindings::parse(config);
    // value gives an empty sequence for an action that is not in the hash, so the size is checked
    // too: it tells an absent action from one stored with an empty key.
    QCOMPARE(keys.value(action), key);
    QCOMPARE(keys.size(), key.isEmpty() ? 0 : 1);
}

QTEST_MAIN(tst_WaylandHotkeys)
#include "tst_WaylandHotkeys.moc"
