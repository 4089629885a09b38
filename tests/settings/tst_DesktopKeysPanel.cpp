// The Key Bindings tab where the desktop holds the keys: the keys it binds,
// kept current, the commands with GNOME's shortcuts added only after the user agreed,
// and sway's config lines.
#include "SettingsFixture.h"
#include "quonk/settings/SettingsWindowController.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

class tst_DesktopKeysPanel : public QObject {
    Q_OBJECT
private slots:
    void reportedKeys();
    void gnomeShortcutsAfterConfirmation_data();
    void gnomeShortcutsAfterConfirmation();
    void swayLines();

private:
    // One fixture serves all the tests here: recorded alerts, bound keys and preferences carry
    // over from one test function or data row to the next.
    SettingsFixture f;
};

void tst_DesktopKeysPanel::reportedKeys() {
    SettingsServices services = f.services();
    // Neither callback is given, as this mode only displays what the hotkey control reports.
    services.desktopKeys = DesktopKeys{DesktopKeys::Mode::reported, {}, {}};
    f.hotkeys.bound.set(QStringLiteral("capture-area"), QKeySequence("Meta+Alt+Shift+4"));
    SettingsWindowController window(services);
    QCOMPARE(child<QLabel>(&window, QStringLiteral("desktopKey.capture-area"))->text(),
             QStringLiteral("Meta+Alt+Shift+4"));
    QCOMPARE(child<QLabel>(&window, QStringLiteral("desktopKey.upload-file"))->text(),
             QStringLiteral("None"));
    // Keys are changed in the desktop's settings, not recorded here.
    QVERIFY(!window.findChild<QPushButton*>(QStringLiteral("resetShortcutsButton")));

    // The desktop's change shows at once, the window open or not.
    f.hotkeys.bound.set(QStringLiteral("capture-area"), QKeySequence("Meta+Shift+A"));
    QCOMPARE(child<QLabel>(&window, QStringLiteral("desktopKey.capture-area"))->text(),
             QStringLiteral("Meta+Shift+A"));
    // Replaces the whole map with an empty one, so a key that was bound before has to fall back to
    // "None" as well.
    f.hotkeys.bound.set(QHash<QString, QKeySequence>());
    QCOMPARE(child<QLabel>(&window, QStringLiteral("desktopKey.capture-area"))->text(),
             QStringLiteral("None"));
}

// Each row gives the button pressed in the question, the text the write callback fails with (empty
// for success), how often that callback runs, and the title of the closing alert. An empty outcome
// means that no second alert appears.
void tst_DesktopKeysPanel::gnomeShortcutsAfterConfirmation_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("writes");
    QTest::addColumn<QString>("outcome");

    QTest::newRow("cancelled") << AlertAnswer::firstButton + 1 << QString() << 0 << QString();
    QTest::newRow("added") << AlertAnswer::firstButton << QString() << 1
                           << QStringLiteral("Shortcuts added");
    QTest::newRow("GNOME's settings missing")
        << AlertAnswer::firstButton
        << QStringLiteral("GNOME's keyboard settings are not installed.") << 1
        << QStringLiteral("Shortcuts not added");
}

void tst_DesktopKeysPanel::gnomeShortcutsAfterConfirmation() {
    QFETCH(int, answer);
    QFETCH(QString, failure);
    QFETCH(int, writes);
    QFETCH(QString, outcome);

    int written = 0;
    SettingsServices services = f.services();
    // The callback reports success as nullopt and failure as a text for the user. It captures
    // locals by reference, which works because the window is declared later and so destroyed
    // before them.
    services.desktopKeys =
        DesktopKeys{DesktopKeys::Mode::gnome,
                    [&]() -> std::optional<QString> {
                        ++written;
                        return failure.isEmpty() ? std::nullopt : std::optional(failure);
                    },
                    {}};
    // Alerts of earlier rows are still in the shared fixture and would upset the counts below.
    f.alerts.shown.clear();
    f.alerts.answers = {AlertAnswer{answer, {}}};
    SettingsWindowController window(services);
    // The command and the unbound key are on display before anything is written to GNOME.
    QCOMPARE(child<QLineEdit>(&window, QStringLiteral("command.capture-area"))->text(),
             QStringLiteral("quonk --action capture-area"));
    QCOMPARE(child<QLabel>(&window, QStringLiteral("desktopKey.capture-area"))->text(),
             QStringLiteral("None"));
    child<QPushButton>(&window, QStringLiteral("addToGnomeButton"))->click();
    // Polls, because the alerts may follow the click with a delay. Cancelling leaves just the
    // question, 1 alert; otherwise the outcome makes it 2.
    QTRY_COMPARE(f.alerts.shown.size(), outcome.isEmpty() ? 1 : 2);
    QCOMPARE(f.alerts.shown.first().message, QStringLiteral("Add quonk's shortcuts to GNOME?"));
    // Checked after the last alert is in, so the write has already run, or been passed over when
    // the user cancelled.
    QCOMPARE(written, writes);
    if (!outcome.isEmpty()) {
        QCOMPARE(f.alerts.shown.last().message, outcome);
        if (!failure.isEmpty())
            QCOMPARE(f.alerts.shown.last().informative, failure);
    }
}

void tst_DesktopKeysPanel::swayLines() {
    SettingsServices services = f.services();
    services.desktopKeys =
        DesktopKeys{DesktopKeys::Mode::sway, {}, [](HotkeyAction action) {
                        return action == HotkeyAction::uploadFile
                                   ? QString()
                                   : QStringLiteral("bindsym %1").arg(int(action));
                    }};
    SettingsWindowController window(services);
    QCOMPARE(child<QPlainTextEdit>(&window, QStringLiteral("swayLines"))->toPlainText(),
             QStringLiteral("bindsym 0\nbindsym 1\nbindsym 2\nbindsym 4\nbindsym 5\nbindsym 6\n"
                            "bindsym 7\nbindsym 8\nbindsym 9\nbindsym 10\nbindsym 11\n"
                            "bindsym 12\nbindsym 13"));
}

QTEST_MAIN(tst_DesktopKeysPanel)
#include "tst_DesktopKeysPanel.moc"
