/*
 * Drives the shared Notifier with recording fakes for the notification service, the sound player
 * and the link opener. What show() sends lands in sink.shown; the tests then play the user's part
 * with sink.invoke() and sink.close() on a notification's id and look at which links were opened
 * or buttons run. init() connects the sink and player before each test and cleanup() disconnects
 * them, since the notifier is one object for the whole process.
 */
#include "LogCapture.h"
#include "RecordingLinkOpener.h"
#include "RecordingNotificationSink.h"
#include "RecordingSoundPlayer.h"
#include "quonk/core/AppInfo.h"
#include "quonk/core/Notifier.h"

#include <QCoroTask>
#include <QFileInfo>
#include <QTest>

class tst_Notifier : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void clickOpensTheLinkOfThatNotification();
    void onlyTheDefaultActionOpens_data();
    void onlyTheDefaultActionOpens();
    void closedNotificationForgetsItsLink();
    void buttonRunsItsOwnAction();
    void unavailableServiceLogsOnce();
    void withoutSinkNotificationsAreLogged();
    void newSoundStopsTheOnePlaying();
    void openAcceptsOnlyWebLinks_data();
    void openAcceptsOnlyWebLinks();

private:
    RecordingNotificationSink sink;
    RecordingSoundPlayer player;
    RecordingLinkOpener opener;
    Notifier& notifier = Notifier::shared();
};

void tst_Notifier::initTestCase() {
    // The build tree keeps the installed layout: share/quonk/success.wav.
    qputenv("XDG_DATA_DIRS", QUONK_BINARY_DIR "/share");
    // Stays in place for all tests, so init() only clears what it recorded.
    AppInfo::setLinkOpener(&opener);
}

void tst_Notifier::init() {
    sink.shown.clear();
    // Reset before setUp(), so that a failure left by one test does not reach the next one's
    // set-up.
    sink.unavailable.reset();
    player.calls.clear();
    opener.opened.clear();
    QCoro::waitFor(notifier.setUp(&sink, &player));
}

void tst_Notifier::cleanup() {
    // The fakes are members of this object and the shared notifier is not, so it must not keep
    // pointers to them.
    QCoro::waitFor(notifier.setUp(nullptr, nullptr));
}

void tst_Notifier::clickOpensTheLinkOfThatNotification() {
    notifier.show(QStringLiteral("quonk complete!"), QStringLiteral("https://q.example/a"),
                  QStringLiteral("https://q.example/a"));
    notifier.show(QStringLiteral("quonk complete!"), QStringLiteral("https://q.example/b"),
                  QStringLiteral("https://q.example/b"));
    QCOMPARE(sink.shown.size(), 2);
    QVERIFY(sink.shown[0].clickable);
    QCOMPARE(sink.shown[1].title, QStringLiteral("quonk complete!"));
    // The older notification is clicked, so opening /a shows that links are kept per id and not
    // just for the latest one.
    sink.invoke(sink.shown[0].id, QStringLiteral("default"));
    QCOMPARE(opener.opened, QList<QUrl>{QUrl("https://q.example/a")});
}

void tst_Notifier::onlyTheDefaultActionOpens_data() {
    QTest::addColumn<bool>("withLink");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("opens");
    QTest::newRow("default with link") << true << "default" << true;
    QTest::newRow("other action") << true << "dismiss" << false;
    QTest::newRow("default without link") << false << "default" << false;
}

void tst_Notifier::onlyTheDefaultActionOpens() {
    QFETCH(bool, withLink);
    QFETCH(QString, action);
    QFETCH(bool, opens);
    notifier.show(QStringLiteral("t"), QStringLiteral("b"),
                  withLink ? std::optional<QString>("https://q.example/x") : std::nullopt);
    QCOMPARE(sink.shown.last().clickable, withLink);
    sink.invoke(sink.shown.last().id, action);
    QCOMPARE(opener.opened.size(), opens ? 1 : 0);
}

void tst_Notifier::closedNotificationForgetsItsLink() {
    notifier.show(QStringLiteral("t"), QStringLiteral("b"), QStringLiteral("https://q.example/x"));
    sink.close(sink.shown.last().id);
    // The same id once more, after closing: its link must be gone.
    sink.invoke(sink.shown.last().id, QStringLiteral("default"));
    QVERIFY(opener.opened.isEmpty());
}

void tst_Notifier::buttonRunsItsOwnAction() {
    QStringList pressed;
    const auto button = [&pressed](const QString& name) {
        // The name is copied into the action, since the parameter is gone by the time the button
        // is pressed.
        return Notifier::Button{QStringLiteral("Copy link"), [&pressed, name] { pressed << name; }};
    };
    notifier.show(QStringLiteral("t"), QStringLiteral("a"), QStringLiteral("https://q.example/a"),
                  button(QStringLiteral("a")));
    notifier.show(QStringLiteral("t"), QStringLiteral("b"), std::nullopt,
                  button(QStringLiteral("b")));
    QCOMPARE(sink.shown[0].buttonLabel, QStringLiteral("Copy link"));
    // Both buttons carry the same label, so only the id can tell them apart; pressing the second
    // must add b alone.
    sink.invoke(sink.shown[1].id, NotificationSink::button);
    QCOMPARE(pressed, QStringList{QStringLiteral("b")});
    // The default action still opens the link, and the button is not pressed.
    sink.invoke(sink.shown[0].id, QStringLiteral("default"));
    QCOMPARE(opener.opened.size(), 1);
    QCOMPARE(pressed.size(), 1);
    // Closing drops the button's action as well as the link, so the count stays at one.
    sink.close(sink.shown[0].id);
    sink.invoke(sink.shown[0].id, NotificationSink::button);
    QCOMPARE(pressed.size(), 1);
}

void tst_Notifier::unavailableServiceLogsOnce() {
    sink.unavailable = QStringLiteral("The name is not activatable");
    LogCapture log;
    QCoro::waitFor(notifier.setUp(&sink, &player));
    // One line in all for set-up and show(): a notification that cannot be shown adds no second
    // one.
    notifier.show(QStringLiteral("t"), QStringLiteral("b"));
    QCOMPARE(log.lines.size(), 1);
    QCOMPARE(log.lines[0].type, QtCriticalMsg);
    QCOMPARE(log.lines[0].text,
             QStringLiteral("Notifications aren't available: The name is not activatable"));
}

void tst_Notifier::withoutSinkNotificationsAreLogged() {
    QCoro::waitFor(notifier.setUp(nullptr, nullptr));
    LogCapture log;
    notifier.show(QStringLiteral("Authentication Failure"), QStringLiteral("Log in again."));
    // Without a player this does nothing, not even a log line; the single line comes from show()
    // as title, colon, body.
    notifier.playSuccessSound();
    QCOMPARE(log.lines.size(), 1);
    QCOMPARE(log.lines[0].text, QStringLiteral("Authentication Failure: Log in again."));
}

void tst_Notifier::newSoundStopsTheOnePlaying() {
    const QString file = Notifier::successSoundFile();
    QCOMPARE(QFileInfo(file).fileName(), QStringLiteral("success.wav"));
    notifier.playSuccessSound();
    notifier.playSuccessSound();
    // Each play is preceded by a stop, even the first, when nothing is playing yet.
    QCOMPARE(player.calls, QStringList({"stop", "play " + file, "stop", "play " + file}));
}

void tst_Notifier::openAcceptsOnlyWebLinks_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("opens");
    QTest::newRow("https") << "https://q.example/abc.png" << true;
    QTest::newRow("http with port") << "http://127.0.0.1:8917/x" << true;
    QTest::newRow("upper-case scheme") << "HTTPS://q.example/" << true;
    QTest::newRow("space") << "https://q.example/a b" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("custom scheme") << "steam://run/1" << false;
    QTest::newRow("no scheme") << "q.example/abc" << false;
    QTest::newRow("no host") << "https:///path" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_Notifier::openAcceptsOnlyWebLinks() {
    QFETCH(QString, link);
    QFETCH(bool, opens);
    AppInfo::open(link);
    QCOMPARE(opener.opened.size(), opens ? 1 : 0);
}

QTEST_GUILESS_MAIN(tst_Notifier)
#include "tst_Notifier.moc"
