// The key bindings quonk offers a desktop that owns its keys: sway's config
// lines, and GNOME's custom shortcuts written into a real dconf database next
// to the user's own, whose keys for quonk's actions are read back and
// followed as the user changes them.
#include "quonk/core/Prefs.h"
#include "quonk/platform/wayland/GnomeKeyBindings.h"
#include "quonk/shell/ActionNames.h"
#include "quonk/shell/DesktopKeyBindings.h"
#include "quonk/shortcuts/HotkeyCommands.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTest>

// The tests compare quonk's bindings with what each desktop expects to read. For sway that is one
// line of text per action; for GNOME the entries are written to dconf and checked from outside
// with the gsettings program, then GnomeKeyBindings has to notice changes made the same way. The
// dconf service started in initTestCase() serves the whole run. gnomeKeysFollowed() builds on the
// entries gnomeShortcutsAppended() leaves behind, so those two must stay in this order.
Q_DECLARE_METATYPE(HotkeyAction)

namespace {

const QString listSchema = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
// This schema has no fixed path: the path of an entry is appended right after the colon.
const QString entrySchema =
    QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:");
const QString usersOwn =
    QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/");

// Errors are returned along with the output. A successful "set" prints nothing, so callers compare
// with an empty string and see the error text if it fails.
QString gsettings(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("gsettings"), arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed() +
           QString::fromUtf8(process.readAllStandardError()).trimmed();
}

// gsettings prints strings in single quotes, so expected values carry them too: 'Terminal', or ''
// for an empty one.
QString entry(const QString& path, const char* key) {
    return gsettings({QStringLiteral("get"), entrySchema + path, QLatin1String(key)});
}

} // namespace

class tst_DesktopKeyBindings : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void namesAreTheActionNames();
    void swayLines_data();
    void swayLines();
    void gnomeShortcutsAppended();
    void gnomeKeysFollowed();
    void cleanupTestCase();

private:
    QProcess m_dconf;
};

void tst_DesktopKeyBindings::initTestCase() {
    Prefs::registerDefaults();
    Prefs::resetShortcuts();
    // GNOME's settings as GNOME keeps them: dconf, on this test's own bus.
    qputenv("GSETTINGS_BACKEND", "dconf");
    m_dconf.start(QStringLiteral("/usr/libexec/dconf-service"), QStringList{});
    QVERIFY(m_dconf.waitForStarted());
    // A started process does not yet own its bus name, so the tests wait until the name is
    // registered.
    QTRY_VERIFY_WITH_TIMEOUT(QDBusConnection::sessionBus().interface()->isServiceRegistered(
                                 QStringLiteral("ca.desrt.dconf")),
                             10000);
}

void tst_DesktopKeyBindings::namesAreTheActionNames() {
    // The bindings start quonk with these names after --action, so a name that parse() does not
    // map back to its action would give a dead key.
    for (const HotkeyAction action : HotkeyActions::all()) {
        const auto parsed = ActionNames::parse(HotkeyCommands::actionName(action));
        QVERIFY(parsed && parsed->hotkey == action);
    }
}

void tst_DesktopKeyBindings::swayLines_data() {
    // A column of this type needs the metatype declared at the top.
    QTest::addColumn<HotkeyAction>("action");
    // Null means nothing is stored and the default applies; an empty string means the user removed
    // the key.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("line");

    QTest::newRow("default") << HotkeyAction::captureArea << QString()
                             << "bindsym Mod4+Mod1+Shift+4 exec quonk --action capture-area";
    // The stored pair of numbers has to come out as Ctrl+Mod1+9 in place of the action's default.
    QTest::newRow("the user's key") << HotkeyAction::captureWindow << "25:6144"
                                    << "bindsym Ctrl+Mod1+9 exec quonk --action capture-window";
    // Without a key there is no line at all, rather than a bindsym without keys.
    QTest::newRow("removed") << HotkeyAction::uploadFile << ""
                             << "";
}

void tst_DesktopKeyBindings::swayLines() {
    QFETCH(HotkeyAction, action);
    QFETCH(QString, stored);
    QFETCH(QString, line);
    // isNull() and not isEmpty(), because "" has to be stored as a removed key.
    if (stored.isNull())
        Prefs::remove(Prefs::shortcutKey(action));
    else
        Prefs::set(Prefs::shortcutKey(action), stored);
    QCOMPARE(DesktopKeyBindings::swayLine(action), line);
    Prefs::resetShortcuts();
}

void tst_DesktopKeyBindings::gnomeShortcutsAppended() {
    QCOMPARE(gsettings({QStringLiteral("set"), listSchema, QStringLiteral("custom-keybindings"),
                        QStringLiteral("['%1']").arg(usersOwn)}),
             QString());
    QCOMPARE(gsettings({QStringLiteral("set"), entrySchema + usersOwn, QStringLiteral("name"),
                        QStringLiteral("Terminal")}),
             QString());
    // Removes the key of one action, to see what GNOME gets for an action without one.
    Prefs::setShortcut(std::nullopt, HotkeyAction::uploadFile);

    // The user's entry keeps its first place, and quonk's follow in the order of
    // HotkeyActions::all().
    QStringList expected{usersOwn};
    for (const HotkeyAction action : HotkeyActions::all())
        expected << GnomeCustomShortcuts::path(HotkeyCommands::actionName(action));
    // The list in the notation gsettings prints, such as ['a', 'b'], so order and repeats are
    // compared too.
    const QString list = QStringLiteral("['%1']").arg(expected.join(QStringLiteral("', '")));
    // A second time changes nothing: quonk's entries are not doubled.
    for (int round = 0; round < 2; ++round) {
        const std::optional<QString> failure =
            GnomeCustomShortcuts::add(DesktopKeyBindings::gnomeBindings());
        // value_or() keeps the message valid when there is no failure to read.
        QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
        QCOMPARE(
            gsettings({QStringLiteral("get"), listSchema, QStringLiteral("custom-keybindings")}),
            list);
    }
    QCOMPARE(entry(usersOwn, "name"), QStringLiteral("'Terminal'"));
    const QString area = GnomeCustomShortcuts::path(QStringLiteral("capture-area"));
    // The same default as in the sway test: Mod4+Mod1+Shift+4 there is <Super><Alt><Shift>4 here.
    QCOMPARE(entry(area, "binding"), QStringLiteral("'<Super><Alt><Shift>4'"));
    QCOMPARE(entry(area, "command"), QStringLiteral("'quonk --action capture-area'"));
    QCOMPARE(entry(area, "name"), QStringLiteral("'quonk: Capture Area'"));
    // An action without a key still gets an entry, with an empty binding.
    QCOMPARE(entry(GnomeCustomShortcuts::path(QStringLiteral("upload-file")), "binding"),
             QStringLiteral("''"));
    Prefs::resetShortcuts();
}

void tst_DesktopKeyBindings::gnomeKeysFollowed() {
    // The entries gnomeShortcutsAppended() left, the user's own among them.
    GnomeKeyBindings gnome;
    gnome.start();
    // Read right after start() without polling, so start() must have loaded the existing entries
    // by the time it returns. GNOME's <Super> is Meta in Qt.
    QCOMPARE(gnome.keys().key(QStringLiteral("capture-area")), QKeySequence("Meta+Alt+Shift+4"));
    QCOMPARE(gnome.keys().key(QStringLiteral("upload-file")), QKeySequence());

    const QString area = GnomeCustomShortcuts::path(QStringLiteral("capture-area"));
    // <Primary> is GNOME's other name for Ctrl, so this binding must be read as Ctrl+Shift+A.
    QCOMPARE(gsettings({QStringLiteral("set"), entrySchema + area, QStringLiteral("binding"),
                        QStringLiteral("<Primary><Shift>a")}),
             QString());
    // The change is made by another process and reaches this one through the event loop, hence the
    // polling.
    QTRY_COMPARE_WITH_TIMEOUT(gnome.keys().key(QStringLiteral("capture-area")),
                              QKeySequence("Ctrl+Shift+A"), 5000);
    // The user's own entry that runs quonk counts as well.
    QCOMPARE(gsettings({QStringLiteral("set"), entrySchema + usersOwn, QStringLiteral("command"),
                        QStringLiteral("/usr/bin/quonk --action upload-file")}),
             QString());
    QCOMPARE(gsettings({QStringLiteral("set"), entrySchema + usersOwn, QStringLiteral("binding"),
                        QStringLiteral("F9")}),
             QString());
    // Two entries now run upload-file: quonk's own with an empty binding and the user's with F9.
    // The empty one must not hide the other.
    QTRY_COMPARE_WITH_TIMEOUT(gnome.keys().key(QStringLiteral("upload-file")), QKeySequence("F9"),
                              5000);
    // Taken off the list: no key, whatever the entry still says.
    QCOMPARE(gsettings({QStringLiteral("set"), listSchema, QStringLiteral("custom-keybindings"),
                        QStringLiteral("['%1']").arg(usersOwn)}),
             QString());
    // The entry still holds <Primary><Shift>a in dconf, but its path is no longer on the list.
    QTRY_COMPARE_WITH_TIMEOUT(gnome.keys().key(QStringLiteral("capture-area")), QKeySequence(),
                              5000);
    // custom0 is still listed, so its key survives the same change.
    QCOMPARE(gnome.keys().key(QStringLiteral("upload-file")), QKeySequence("F9"));
}

void tst_DesktopKeyBindings::cleanupTestCase() {
    m_dconf.terminate();
    // Gives the service time to exit by itself, since destroying a QProcess kills a program that
    // is still running.
    m_dconf.waitForFinished(5000);
}

QTEST_MAIN(tst_DesktopKeyBindings)
#include "tst_DesktopKeyBindings.moc"
