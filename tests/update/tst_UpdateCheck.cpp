// The check's decisions against a scripted service: what is offered, when
// the user is told, and the announcement after an update.
#include "AwaitTask.h"
#include "LogCapture.h"
#include "PendingAlertPresenter.h"
#include "RecordingNotificationSink.h"
#include "ScriptedAlertPresenter.h"
#include "ScriptedServer.h"
#include "UpdateFixture.h"
#include "quonk/core/AppInfo.h"
#include "quonk/core/BuildConfig.h"
#include "quonk/core/BundleInfo.h"
#include "quonk/core/Notifier.h"
#include "quonk/core/Prefs.h"
#include "quonk/update/Updater.h"

#include <QJsonValue>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

// Drives the shared Updater against a local server, with presenters and a sink that record what
// the user would see. A test sets the installed build with setBuild() and the server's answer with
// offer(), runs check(), then compares alerts, log lines and requests. Updater, Prefs, Notifier
// and AppInfo keep their state from one test to the next; init() resets part of it, so a test that
// changes anything else has to restore it or choose values that don't collide.
class tst_UpdateCheck : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void buildNumberIsStrict_data();
    void buildNumberIsStrict();
    void versionComesFromTheRunningBundle();
    void outcomes_data();
    void outcomes();
    void declinedBuildSkipsOnlyQuietChecks();
    void checkWhileBusyDoesNothing();
    void announceOnlyTheBuildThatRuns_data();
    void announceOnlyTheBuildThatRuns();
    void startTwiceAnnouncesAndSchedulesOnce();
    void stopDuringACheckEndsTheSchedule();
    void onlyInstallsThatCanUpdateCheck_data();
    void onlyInstallsThatCanUpdateCheck();

private:
    void setBuild(const QString& build);
    void offer(const QByteArray& replyText, int status = 200);
    Updater::Setup setup();

    QTemporaryDir root;
    QString bundlePath;
    std::unique_ptr<ScriptedServer> server;
    // The server's handler reads this and latestStatus at each request, so offer() can change the
    // answer between two checks.
    QByteArray latestReply;
    int latestStatus = 200;
    ScriptedAlertPresenter alerts;
    RecordingNotificationSink sink;
    bool uploadsRunning = false;
    int restarts = 0;
};

void tst_UpdateCheck::initTestCase() {
    bundlePath = root.path() + "/quonk.app";
    AppInfo::setBundlePath(bundlePath);
    // Only the build-number text is served. A request for anything else, such as an archive, gets
    // a 404.
    server = std::make_unique<ScriptedServer>([this](const ScriptedServer::Request& request) {
        if (request.target == "/dl/quonk-mac.txt")
            return std::optional(ScriptedServer::reply(latestStatus, latestReply));
        return std::optional(ScriptedServer::reply(404));
    });
    Prefs::registerDefaults();
    // Both addresses lead to the local server, whose port is known only once it has been created.
    Prefs::set(Prefs::Key::apiURL, server->url());
    Prefs::set(Prefs::Key::webURL, server->url());
    awaitTask(Notifier::shared().setUp(&sink, nullptr));
}

void tst_UpdateCheck::init() {
    // Starts from a clean folder, since a test may have removed the bundle or written another
    // build into it.
    QDir(bundlePath).removeRecursively();
    setBuild("57");
    alerts.shown.clear();
    alerts.answers.clear();
    sink.shown.clear();
    server->requests.clear();
    uploadsRunning = false;
    restarts = 0;
    // Some tests give the Updater a presenter that lives on their own stack; setting it up anew
    // replaces that pointer before the next test runs.
    Updater::shared().setUp(setup());
}

void tst_UpdateCheck::cleanup() {
    // Ends a schedule that a failed test may have left running, so that it cannot add requests to
    // the next one.
    Updater::shared().stop();
    // Nothing here may reach an installation.
    QCOMPARE(restarts, 0);
}

// The key is 64 hex digits, enough to pass as a built-in key for the checks here. The restart
// callback just counts, and cleanup() compares that count with 0. The time intervals keep their
// defaults unless a test overrides them.
Updater::Setup tst_UpdateCheck::setup() {
    return {.alerts = &alerts,
            .uploadsRunning = [this] { return uploadsRunning; },
            .publicKey = QString(64, u'7'),
            .restart = [this](QString) -> std::optional<QString> {
                ++restarts;
                return std::nullopt;
            }};
}

// bundle() names its top folder quonk.app by default, so the files land in bundlePath and replace
// the previous Info.json.
void tst_UpdateCheck::setBuild(const QString& build) {
    QVERIFY(UpdateFixture::writeFiles(root.path(), UpdateFixture::bundle(build, "program")));
}

void tst_UpdateCheck::offer(const QByteArray& replyText, int status) {
    latestReply = replyText;
    latestStatus = status;
}

// A build is text with at most one sign followed by digits; the other inputs here give 0. The
// overflow row is one more than the largest qint64, 9223372036854775807. A JSON number is refused
// even when its value would fit.
void tst_UpdateCheck::buildNumberIsStrict_data() {
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<qint64>("build");
    QTest::newRow("digits") << QJsonValue("57") << qint64(57);
    QTest::newRow("plus") << QJsonValue("+57") << qint64(57);
    QTest::newRow("minus") << QJsonValue("-3") << qint64(-3);
    QTest::newRow("leading blank") << QJsonValue(" 57") << qint64(0);
    QTest::newRow("trailing blank") << QJsonValue("57 ") << qint64(0);
    QTest::newRow("trailing letter") << QJsonValue("57a") << qint64(0);
    QTest::newRow("empty") << QJsonValue("") << qint64(0);
    QTest::newRow("sign only") << QJsonValue("+") << qint64(0);
    QTest::newRow("two signs") << QJsonValue("+-5") << qint64(0);
    QTest::newRow("overflow") << QJsonValue("9223372036854775808") << qint64(0);
    QTest::newRow("not text") << QJsonValue(57) << qint64(0);
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << qint64(0);
}

void tst_UpdateCheck::buildNumberIsStrict() {
    QFETCH(QJsonValue, value);
    QFETCH(qint64, build);
    QCOMPARE(BundleInfo::parseBuild(value), build);
}

void tst_UpdateCheck::versionComesFromTheRunningBundle() {
    QCOMPARE(Updater::currentBuild(), 57);
    QCOMPARE(AppInfo::version(), "1.0.57");
    QCOMPARE(AppInfo::userAgent(), "quonk-mac/1.0.57");
    // The new Info.json takes effect at once, without another setUp(). A malformed build counts as
    // 0 and does not fall back to the build's own number, which is used only once the bundle is
    // gone.
    setBuild("5x");
    QCOMPARE(Updater::currentBuild(), 0);
    // Not in a bundle: the build's own values.
    QDir(bundlePath).removeRecursively();
    QCOMPARE(AppInfo::version(), QString::fromUtf8(BuildConfig::version));
    QCOMPARE(Updater::currentBuild(), QByteArray(BuildConfig::buildNumber).toLongLong());
}

void tst_UpdateCheck::outcomes_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("userInitiated");
    QTest::addColumn<bool>("uploading");
    // An alert adds two strings, its message and then its informative text, so an empty list means
    // that no alert was shown.
    QTest::addColumn<QStringList>("alertTexts");
    QTest::addColumn<QString>("logLine");

    const QStringList upToDate{"quonk is up to date",
                               "You have the newest version (1.0.57, build 57)."};
    // Each newer build once: the declined build is kept for the whole run.
    const auto offer = [](int build) {
        return QStringList{"A new version of quonk is available",
                           QString("Build %1 is ready (you have build 57). quonk will download it, "
                                   "replace itself and restart.")
                               .arg(build)};
    };
    QTest::newRow("same build, asked")
        << QByteArray("57") << 200 << true << false << upToDate << QString();
    QTest::newRow("older build, asked")
        << QByteArray("56") << 200 << true << false << upToDate << QString();
    // "soon" does not parse as a build, and the user gets the same answer as for an older one, not
    // an error.
    QTest::newRow("no build, asked")
        << QByteArray("soon") << 200 << true << false << upToDate << QString();
    QTest::newRow("same build, quiet")
        << QByteArray("57") << 200 << false << false << QStringList() << QString();
    QTest::newRow("newer, quiet") << QByteArray("60") << 200 << false << false << offer(60)
                                  << QString();
    // Running uploads hold back the offer in a quiet check; the next row shows that a user who
    // asks still gets it.
    QTest::newRow("newer, quiet, uploading")
        << QByteArray("61") << 200 << false << true << QStringList() << QString();
    QTest::newRow("newer, asked, uploading")
        << QByteArray("62") << 200 << true << true << offer(62) << QString();
    QTest::newRow("server error, asked")
        << QByteArray() << 500 << true << false
        << QStringList{"quonk couldn't check for updates",
                       "The server replied with HTTP status 500."}
        << "Update check failed: The server replied with HTTP status 500.";
    // A quiet failure goes to the log alone, while the row above expects both the log line and an
    // alert.
    QTest::newRow("server error, quiet")
        << QByteArray() << 500 << false << false << QStringList()
        << "Update check failed: The server replied with HTTP status 500.";
}

void tst_UpdateCheck::outcomes() {
    QFETCH(QByteArray, reply);
    QFETCH(int, status);
    QFETCH(bool, userInitiated);
    QFETCH(bool, uploading);
    QFETCH(QStringList, alertTexts);
    QFETCH(QString, logLine);
    offer(reply, status);
    uploadsRunning = uploading;
    // The button after the first is "Not Now", so a row that offers a build ends without an
    // installation.
    alerts.answers = {AlertAnswer{AlertAnswer::firstButton + 1, {}}};

    // Created just before the check, so that it captures this check's lines and not those of the
    // setup.
    LogCapture log;
    awaitTask(Updater::shared().check(userInitiated));

    QStringList shown;
    for (const Alert& alert : alerts.shown)
        shown << alert.message << alert.informative;
    QCOMPARE(shown, alertTexts);
    if (!alertTexts.isEmpty() && alertTexts[0].startsWith("A new"))
        QCOMPARE(alerts.shown[0].buttons, QStringList({"Update", "Not Now"}));
    QStringList lines;
    for (const auto& line : log.lines)
        lines << line.text;
    QCOMPARE(lines, logLine.isEmpty() ? QStringList() : QStringList{logLine});
    // One request in each row means that a failed check is not retried and a declined offer
    // downloads nothing.
    QCOMPARE(server->requests.size(), 1);
    QCOMPARE(server->requests[0].header("User-Agent"), "quonk-mac/1.0.57");
    QVERIFY(!Updater::shared().isBusy());
}

// Declines build 70 in a quiet check, then shows how far that answer reaches: a second quiet check
// stays silent, a check by the user offers 70 again, and a quiet check offers the newer build 71.
void tst_UpdateCheck::declinedBuildSkipsOnlyQuietChecks() {
    const AlertAnswer notNow{AlertAnswer::firstButton + 1, {}};
    offer("70");
    alerts.answers = {notNow};
    awaitTask(Updater::shared().check(false));
    QCOMPARE(alerts.shown.size(), 1);

    // No answer is queued this time; the unchanged count shows that no alert came up.
    awaitTask(Updater::shared().check(false));
    QCOMPARE(alerts.shown.size(), 1);

    alerts.answers = {notNow};
    awaitTask(Updater::shared().check(true));
    QCOMPARE(alerts.shown.size(), 2);
    QVERIFY(alerts.shown[1].informative.startsWith("Build 70 is ready"));

    offer("71");
    alerts.answers = {notNow};
    awaitTask(Updater::shared().check(false));
    QCOMPARE(alerts.shown.size(), 3);
    QVERIFY(alerts.shown[2].informative.startsWith("Build 71 is ready"));
}

// Holds the first check at its open alert, which keeps the Updater busy, and starts a second one
// meanwhile.
void tst_UpdateCheck::checkWhileBusyDoesNothing() {
    PendingAlertPresenter pending;
    auto busySetup = setup();
    busySetup.alerts = &pending;
    Updater::shared().setUp(busySetup);
    offer("80");

    bool firstDone = false;
    // A named closure: the coroutine reads its captures after suspending.
    const auto quietCheck = [&]() -> QCoro::Task<> {
        co_await Updater::shared().check(false);
        firstDone = true;
    };
    auto first = quietCheck();
    // The server's reply arrives through the event loop, so the alert appears some time after the
    // call and has to be waited for.
    QTRY_COMPARE(pending.shown.size(), 1);
    QVERIFY(Updater::shared().isBusy());

    // Even a check the user asked for ends here without an alert or a request of its own.
    awaitTask(Updater::shared().check(true));
    QCOMPARE(pending.shown.size(), 1);
    QCOMPARE(server->requests.size(), 1);

    pending.answer(AlertAnswer::firstButton + 1);
    // The suspended coroutine refers to `pending` and `firstDone`, so it has to finish before this
    // function's locals go away.
    QTRY_VERIFY(firstDone);
    QVERIFY(!Updater::shared().isBusy());
}

void tst_UpdateCheck::announceOnlyTheBuildThatRuns_data() {
    QTest::addColumn<int>("updatedTo");
    QTest::addColumn<QString>("running");
    QTest::addColumn<QStringList>("notification");
    QTest::newRow("the installed build runs")
        << 58 << "58" << QStringList{"quonk was updated!", "You're now running build 58."};
    // Build 58 was recorded but 57 is running, so claiming an update would be false; nothing is
    // shown.
    QTest::newRow("another build runs") << 58 << "57" << QStringList();
    QTest::newRow("nothing installed") << 0 << "58" << QStringList();
}

void tst_UpdateCheck::announceOnlyTheBuildThatRuns() {
    QFETCH(int, updatedTo);
    QFETCH(QString, running);
    QFETCH(QStringList, notification);
    setBuild(running);
    // Stands in for the note that an installation leaves for the next start; 0 means there is
    // none.
    Prefs::set(Prefs::Key::updatedToBuild, updatedTo);
    Updater::shared().announceUpdate();
    QStringList shown;
    for (const auto& n : sink.shown)
        shown << n.title << n.body;
    QCOMPARE(shown, notification);
    // The note is cleared in all three rows, also when nothing was announced, so a later start
    // cannot bring up an old update.
    QCOMPARE(Prefs::integer(Prefs::Key::updatedToBuild), 0);
}

void tst_UpdateCheck::startTwiceAnnouncesAndSchedulesOnce() {
    auto quick = setup();
    // The first check is due at about 50 ms and the next at about 350 ms. The 150 ms wait below
    // falls between them, so an extra request in that time would come from a second schedule.
    quick.firstCheck = 50ms;
    quick.interval = 300ms;
    Updater::shared().setUp(quick);
    offer("57");
    Prefs::set(Prefs::Key::updatedToBuild, 57);

    Updater::shared().start();
    Updater::shared().start();
    // Compared without running the event loop, so the announcement must have been made inside
    // start() itself.
    QCOMPARE(sink.shown.size(), 1);
    QTRY_COMPARE(server->requests.size(), 1);
    // A second schedule would have checked at the same moment.
    QTest::qWait(150);
    QCOMPARE(server->requests.size(), 1);
    // Then every interval, quietly.
    QTRY_COMPARE(server->requests.size(), 3);
    QVERIFY(alerts.shown.isEmpty());

    Updater::shared().stop();
    // Longer than two intervals of 300 ms, so a schedule that survived stop() would show up as a
    // fourth request.
    QTest::qWait(700);
    QCOMPARE(server->requests.size(), 3);
    QVERIFY(!Updater::shared().isBusy());
}

// Stops the Updater while a scheduled check waits at its alert, the moment at which that check's
// end could still set up another one.
void tst_UpdateCheck::stopDuringACheckEndsTheSchedule() {
    PendingAlertPresenter pending;
    auto quick = setup();
    quick.alerts = &pending;
    quick.firstCheck = 50ms;
    quick.interval = 100ms;
    Updater::shared().setUp(quick);
    // A build that no other test declines, since a declined one would be skipped here and no alert
    // would open.
    offer("90");

    Updater::shared().start();
    QTRY_COMPARE(pending.shown.size(), 1);
    Updater::shared().stop();
    // The check under way still ends as usual, and nothing follows it.
    pending.answer(AlertAnswer::firstButton + 1);
    // Waits for the check to finish while `pending` still exists, because the coroutine is
    // suspended inside it.
    QTRY_VERIFY(!Updater::shared().isBusy());
    // Room for several intervals of 100 ms, in which a surviving schedule would have sent another
    // request.
    QTest::qWait(400);
    QCOMPARE(server->requests.size(), 1);
    QCOMPARE(pending.shown.size(), 1);
}

// An empty key and 64 characters that are not hex digits give the same reason. The system-wide row
// has a usable key, so its folder alone explains the refusal, and the last row shows that the same
// key works with quonk.app.
void tst_UpdateCheck::onlyInstallsThatCanUpdateCheck_data() {
    QTest::addColumn<QString>("publicKey");
    QTest::addColumn<QString>("bundle");
    QTest::addColumn<QString>("reason");
    const QString noKey = "This build of quonk has no key to check updates with, so it never "
                          "installs one. Get new versions where you got this one, for example "
                          "from your distribution's packages.";
    QTest::newRow("no key built in") << QString() << "quonk.app" << noKey;
    QTest::newRow("key that is no key") << QString(64, u'z') << "quonk.app" << noKey;
    QTest::newRow("system-wide install")
        << QString(64, u'7') << "usr"
        << "quonk is installed for the whole system (in %1/usr), where your package manager "
           "updates it.";
    QTest::newRow("a bundle that can update") << QString(64, u'7') << "quonk.app" << QString();
}

void tst_UpdateCheck::onlyInstallsThatCanUpdateCheck() {
    QFETCH(QString, publicKey);
    QFETCH(QString, bundle);
    QFETCH(QString, reason);
    auto gated = setup();
    gated.publicKey = publicKey;
    Updater::shared().setUp(gated);
    // The path is enough to decide this: no folder "usr" is created under root.
    AppInfo::setBundlePath(root.filePath(bundle));
    offer("57");

    const std::optional<QString> why = Updater::shared().cannotUpdate();
    awaitTask(Updater::shared().check(false));
    awaitTask(Updater::shared().check(true));
    // Restored before the comparisons, because a failing QCOMPARE returns at once and would leave
    // later tests with the wrong bundle path.
    AppInfo::setBundlePath(bundlePath);

    QStringList shown;
    for (const Alert& alert : alerts.shown)
        shown << alert.message << alert.informative;
    if (reason.isEmpty()) {
        QCOMPARE(why, std::nullopt);
        // Both checks reach the service, but the quiet one finds the same build and says nothing,
        // so the first text comes from the user's check.
        QCOMPARE(server->requests.size(), 2);
        QCOMPARE(shown.value(0), "quonk is up to date");
        return;
    }
    // Only the user's own check answers, with the reason; the service hears nothing.
    QCOMPARE(why, reason.arg(root.path()));
    QCOMPARE(server->requests.size(), 0);
    // A single alert after two checks: the quiet one, run first, adds nothing. The folder replaces
    // %1 in the system-wide reason; the key reason has no placeholder, so arg() leaves its text as
    // it is.
    QCOMPARE(shown, QStringList({"quonk can't update itself", reason.arg(root.path())}));
}

QTEST_GUILESS_MAIN(tst_UpdateCheck)
#include "tst_UpdateCheck.moc"
