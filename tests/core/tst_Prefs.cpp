/*
 * Checks how Prefs reads, writes and falls back, using a real INI file under the home directory.
 * init() runs before each test and each data row, emptying that file and registering the defaults
 * again, so a test starts with no stored keys and may run alone. The tests write through Prefs,
 * then read back through its typed getters; two of them also look at the raw file text to see what
 * reached the disk. The last one uses a second process, since values read inside one process do
 * not prove that they were saved.
 */
#include "quonk/core/BuildConfig.h"
#include "quonk/core/Prefs.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

using OptionalString = std::optional<QString>;
// The data tables have columns of this type, and QTest passes their cells through Qt's meta-type
// system.
Q_DECLARE_METATYPE(OptionalString)
Q_DECLARE_METATYPE(DesktopMode)

class tst_Prefs : public QObject {
    Q_OBJECT
private slots:
    void init();
    void registeredDefaults();
    void absentKeysReadEmpty();
    void writtenValueWinsOverDefault();
    void typedValuesRoundTrip();
    void normaliseURL_data();
    void normaliseURL();
    void serverAddresses();
    void desktopMode_data();
    void desktopMode();
    void shortcutResolution();
    void fileHoldsOnlyWrittenKeys();
    void survivesRestart();

private:
    // Follows the home directory of the process, so HOME decides which file the tests empty and
    // read. The path has to match the one Prefs uses, or init() would clear the wrong file and
    // values would leak between tests.
    static QString file() { return QDir::homePath() + QStringLiteral("/.config/quonk/quonk.conf"); }
    // Gives empty text when the file can't be opened, so an absent file and an empty one look
    // alike to the callers.
    static QString fileText() {
        QFile f(file());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

void tst_Prefs::init() {
    // The temporary QSettings is destroyed at the end of this statement, which flushes the cleared
    // state to the file before the test begins.
    QSettings(file(), QSettings::IniFormat).clear();
    Prefs::registerDefaults();
}

void tst_Prefs::registeredDefaults() {
    QVERIFY(Prefs::boolValue(Prefs::Key::copyLink));
    QVERIFY(Prefs::boolValue(Prefs::Key::playSound));
    QVERIFY(!Prefs::boolValue(Prefs::Key::openBrowser));
    QVERIFY(!Prefs::boolValue(Prefs::Key::saveCopy));
    QVERIFY(!Prefs::boolValue(Prefs::Key::uploadsDisabled));
    QCOMPARE(Prefs::integer(Prefs::Key::quality), 1);
    QCOMPARE(Prefs::integer(Prefs::Key::desktopMode), 0);
    // value(0) gives an empty string instead of failing when the system reports no desktop folder.
    QCOMPARE(Prefs::string(Prefs::Key::saveFolder),
             QStandardPaths::standardLocations(QStandardPaths::DesktopLocation).value(0));
    QCOMPARE(Prefs::apiURL(), QString::fromUtf8(BuildConfig::defaultApiURL));
    QCOMPARE(Prefs::webURL(), QString::fromUtf8(BuildConfig::defaultWebURL));
}

// These keys have neither a stored value nor a registered default, so the getters give false, 0
// and an empty optional. The apiURL key belongs here too: the built-in address that
// Prefs::apiURL() returns is a fallback of that method, not something string() can see.
void tst_Prefs::absentKeysReadEmpty() {
    QVERIFY(!Prefs::boolValue(Prefs::Key::askedForScreenRecording));
    QCOMPARE(Prefs::integer(Prefs::Key::usage), 0);
    QCOMPARE(Prefs::string(Prefs::Key::email), OptionalString());
    QCOMPARE(Prefs::string(Prefs::Key::apiURL), OptionalString());
}

// Writes false and 0 because they equal what an absent key reads as: a getter that took them for
// "not set" would return the defaults true and 1. Removing the key must bring the default back.
void tst_Prefs::writtenValueWinsOverDefault() {
    Prefs::set(Prefs::Key::copyLink, false);
    Prefs::set(Prefs::Key::quality, 0);
    QVERIFY(!Prefs::boolValue(Prefs::Key::copyLink));
    QCOMPARE(Prefs::integer(Prefs::Key::quality), 0);
    Prefs::remove(Prefs::Key::copyLink);
    QVERIFY(Prefs::boolValue(Prefs::Key::copyLink));
}

void tst_Prefs::typedValuesRoundTrip() {
    // 5000000000 is above 4294967295, so it survives only if the value stays 64 bits wide all the
    // way.
    Prefs::set(Prefs::Key::usage, Q_INT64_C(5000000000));
    Prefs::set(Prefs::Key::email, QStringLiteral("ä@example.com"));
    // In an INI file an unquoted comma splits a value into a list, so text with commas must still
    // come back as one string.
    Prefs::set(Prefs::Key::expiry, QStringLiteral("Never, ever"));
    Prefs::set(Prefs::Key::saveFolder, QStringLiteral("/tmp/a, b"));
    Prefs::set(Prefs::Key::askedForScreenRecording, true);
    QCOMPARE(Prefs::integer(Prefs::Key::usage), Q_INT64_C(5000000000));
    QCOMPARE(Prefs::string(Prefs::Key::email), QStringLiteral("ä@example.com"));
    QCOMPARE(Prefs::string(Prefs::Key::expiry), QStringLiteral("Never, ever"));
    QCOMPARE(Prefs::string(Prefs::Key::saveFolder), QStringLiteral("/tmp/a, b"));
    QVERIFY(Prefs::boolValue(Prefs::Key::askedForScreenRecording));
}

void tst_Prefs::normaliseURL_data() {
    QTest::addColumn<OptionalString>("text");
    QTest::addColumn<QString>("result");
    // The same address is written out in normaliseURL(), which uses it to tell fallback rows from
    // the others; change them together.
    const QString fallback = QStringLiteral("https://fallback.example");
    // Outer white space, the newline included, and all three trailing slashes go, while the case
    // of scheme, host and path stays as typed.
    QTest::newRow("spaces, upper-case scheme, three slashes")
        << OptionalString("  HTTPS://Example.com/Path///\n") << "HTTPS://Example.com/Path";
    QTest::newRow("port and query kept")
        << OptionalString("http://127.0.0.1:8917/api?x=1") << "http://127.0.0.1:8917/api?x=1";
    QTest::newRow("bare host") << OptionalString("example.com") << fallback;
    // By URL syntax "example.com" before the colon reads as a scheme, so this is not taken as a
    // host with a port.
    QTest::newRow("host and port without scheme") << OptionalString("example.com:80") << fallback;
    QTest::newRow("ftp") << OptionalString("ftp://example.com") << fallback;
    QTest::newRow("scheme without host") << OptionalString("https://") << fallback;
    QTest::newRow("only slashes") << OptionalString("///") << fallback;
    QTest::newRow("empty") << OptionalString("") << fallback;
    QTest::newRow("none") << OptionalString() << fallback;
    QTest::newRow("space inside") << OptionalString("https://exa mple.com") << fallback;
    // A no-break space in front and an em space behind: trimming has to cover Unicode spaces, not
    // just ASCII ones.
    QTest::newRow("unicode spaces")
        << OptionalString("\u00a0https://a.example\u2003") << "https://a.example";
}

void tst_Prefs::normaliseURL() {
    QFETCH(OptionalString, text);
    QFETCH(QString, result);
    QCOMPARE(Prefs::normaliseURL(text, QStringLiteral("https://fallback.example")), result);
    // With an empty fallback the result must be empty in exactly the rows that expect the
    // fallback, which shows that the address comes from the argument and is not built in.
    QCOMPARE(Prefs::normaliseURL(text, QString()).isEmpty(), result == u"https://fallback.example");
}

// The getters normalise what is stored: the first address loses its spaces and slash, and the ftp
// one is passed over for the built-in default although the key is set.
void tst_Prefs::serverAddresses() {
    Prefs::set(Prefs::Key::apiURL, QStringLiteral(" https://api.example/ "));
    Prefs::set(Prefs::Key::webURL, QStringLiteral("ftp://web.example"));
    QCOMPARE(Prefs::apiURL(), QStringLiteral("https://api.example"));
    QCOMPARE(Prefs::webURL(), QString::fromUtf8(BuildConfig::defaultWebURL));
}

void tst_Prefs::desktopMode_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<DesktopMode>("mode");
    QTest::newRow("0") << 0 << DesktopMode::all;
    QTest::newRow("1") << 1 << DesktopMode::mouse;
    QTest::newRow("2") << 2 << DesktopMode::main;
    // Numbers outside 0 to 2, negative ones included, read as the default mode instead of failing.
    QTest::newRow("3") << 3 << DesktopMode::all;
    QTest::newRow("7") << 7 << DesktopMode::all;
    QTest::newRow("-1") << -1 << DesktopMode::all;
}

void tst_Prefs::desktopMode() {
    QFETCH(int, stored);
    QFETCH(DesktopMode, mode);
    Prefs::set(Prefs::Key::desktopMode, stored);
    QCOMPARE(Prefs::desktopMode(), mode);
}

// A shortcut key has three states: absent means the default, empty text means switched off, and
// text that can't be parsed also gives no shortcut, not the default.
void tst_Prefs::shortcutResolution() {
    const Shortcut toggleDefault{35, 0x1800};
    QCOMPARE(Prefs::shortcut(HotkeyAction::toggle), toggleDefault);

    Prefs::setShortcut(std::nullopt, HotkeyAction::toggle);
    // Compares against a present but empty string; an absent key would give an empty optional and
    // fail here.
    QCOMPARE(Prefs::string(QStringLiteral("hotkey.toggle")), QString());
    QCOMPARE(Prefs::shortcut(HotkeyAction::toggle), std::optional<Shortcut>());

    Prefs::setShortcut(Shortcut{21, 0x0B00}, HotkeyAction::captureDesktop);
    // Both numbers are stored in decimal: 0x0B00 is 11 * 256 = 2816.
    QCOMPARE(Prefs::string(QStringLiteral("hotkey.captureDesktop")), QStringLiteral("21:2816"));
    Prefs::set(QStringLiteral("hotkey.uploadFile"), QStringLiteral("garbage"));
    QCOMPARE(Prefs::shortcut(HotkeyAction::uploadFile), std::optional<Shortcut>());

    Prefs::resetShortcuts();
    for (const HotkeyAction action : HotkeyActions::all()) {
        // The reset deletes the keys instead of writing the defaults into them, and that covers
        // the switched-off and the garbage entry from above.
        QCOMPARE(Prefs::string(Prefs::shortcutKey(action)), OptionalString());
        QCOMPARE(Prefs::shortcut(action), HotkeyActions::defaultShortcut(action));
    }
}

void tst_Prefs::fileHoldsOnlyWrittenKeys() {
    Prefs::set(Prefs::Key::openBrowser, true);
    Prefs::setShortcut(Shortcut{21, 0x0B00}, HotkeyAction::captureArea);
    // Reads a default before looking at the file, to show that a lookup doesn't save it.
    QVERIFY(Prefs::boolValue(Prefs::Key::copyLink));
    // No event loop runs between the writes and this read, so set() itself has to get the values
    // to disk.
    const QString text = fileText();
    QVERIFY(text.contains(QStringLiteral("openBrowser=true")));
    QVERIFY(text.contains(QStringLiteral("hotkey.captureArea=21:2816")));
    for (const char* key :
         {Prefs::Key::copyLink, Prefs::Key::playSound, Prefs::Key::saveCopy, Prefs::Key::saveFolder,
          Prefs::Key::quality, Prefs::Key::desktopMode, Prefs::Key::uploadsDisabled})
        QVERIFY2(!text.contains(QLatin1String(key)), key);
}

void tst_Prefs::survivesRestart() {
    const QString tool = QStringLiteral(QUONK_BINARY_DIR "/tests/core/prefs_tool");
    // Runs the tool to its end and returns its output unchanged; the comparisons below are exact,
    // so the tool must not print a trailing newline. The child inherits this process's environment
    // and thereby the same home directory.
    auto run = [&](const QStringList& args) {
        QProcess process;
        process.start(tool, args);
        process.waitForFinished();
        return QString::fromUtf8(process.readAllStandardOutput());
    };
    run({"set", "email", "someone@example.com"});
    QCOMPARE(run({"get", "email"}), QStringLiteral("someone@example.com"));
    QCOMPARE(run({"get", "playSound"}), QStringLiteral("true"));
    QVERIFY(!fileText().contains(QStringLiteral("playSound")));
    // This process never wrote the key, so the value can only come from the file the tool saved.
    QCOMPARE(Prefs::string(Prefs::Key::email), QStringLiteral("someone@example.com"));
}

QTEST_GUILESS_MAIN(tst_Prefs)
#include "tst_Prefs.moc"
