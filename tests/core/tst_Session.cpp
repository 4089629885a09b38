#include "AuthServer.h"
#include "LogCapture.h"
#include "MemorySecretStore.h"
#include "RecordingAccountPrompter.h"
#include "RecordingLinkOpener.h"
#include "RecordingNotificationSink.h"
#include "ServerProcess.h"
#include "quonk/core/AppInfo.h"
#include "quonk/core/Notifier.h"
#include "quonk/core/Prefs.h"
#include "quonk/core/Session.h"

#include <QCoroNetworkReply>
#include <QCoroTask>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace std::chrono_literals;
using OptionalString = std::optional<QString>;
Q_DECLARE_METATYPE(OptionalString)

namespace {
// Session has to look its key up under this same service and account pair; otherwise restore()
// would not find what logIn() plants.
const QString keyService = QStringLiteral("in.quonk.mac");
const QString keyAccount = QStringLiteral("apikey");
} // namespace

class tst_Session : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void loggedInNeedsKeyAndEmail_data();
    void loggedInNeedsKeyAndEmail();
    void loginDuringSlowKeyringReadWins();
    void storeWritesAccountAndKey();
    void storeWithSameKeyLeavesCredentialAlone();
    void verifyAcceptedRefreshesAccount();
    void verifyRefusedForgetsKey();
    void verifyFailureChangesNothing_data();
    void verifyFailureChangesNothing();
    void verifyAnswerLosesToLaterChange_data();
    void verifyAnswerLosesToLaterChange();
    void verifyNeedsLogin();
    void authenticationFailedSendsToLogin();
    void openMyAccount();
    void openMyAccountLoggedOut();
    void myAccountPage_data();
    void myAccountPage();
    void myAccountPageOfTheReferenceServer();
    void myAccountAfterLogoutOpensNothing();
    void warmUpOnlyWhenLoggedIn();
    void logOutKeepsAccountFields();

private:
    // Logged in as it would be after a start with a stored login.
    void logIn(const QString& key, const QString& email);

    // The tests own the doubles, and the singletons get plain pointers to them. They must
    // therefore stay alive until the next init() or cleanup() has pointed the singletons
    // elsewhere.
    std::unique_ptr<MemorySecretStore> store;
    std::unique_ptr<RecordingAccountPrompter> prompter;
    std::unique_ptr<RecordingNotificationSink> sink;
    std::unique_ptr<RecordingLinkOpener> opener;
    std::unique_ptr<AuthServer> server;
    // One object for the whole process, so its login outlives a test; init() has to reset it.
    Session& session = Session::shared();
};

// Order matters: the settings are emptied before anything reads them, the doubles exist before
// they are handed over, and the server addresses are written last, after the clearing that would
// remove them.
void tst_Session::init() {
    QSettings(QDir::homePath() + QStringLiteral("/.config/quonk/quonk.conf"), QSettings::IniFormat)
        .clear();
    Prefs::registerDefaults();
    store = std::make_unique<MemorySecretStore>();
    prompter = std::make_unique<RecordingAccountPrompter>();
    sink = std::make_unique<RecordingNotificationSink>();
    opener = std::make_unique<RecordingLinkOpener>();
    server = std::make_unique<AuthServer>();
    // No delay here, in contrast to the 50ms with which the slow-keyring test keeps a restore
    // pending.
    session.setUp(store.get(), prompter.get(), 0ms);
    // The new store is empty, so this drops the login that the previous test left in the shared
    // Session.
    QCoro::waitFor(session.restore());
    QCoro::waitFor(Notifier::shared().setUp(sink.get(), nullptr));
    AppInfo::setLinkOpener(opener.get());
    // The scripted server is new for each test, so its address has to be stored again each time.
    Prefs::set(Prefs::Key::apiURL, server->url());
    Prefs::set(Prefs::Key::webURL, QStringLiteral("https://web.example"));
}

void tst_Session::cleanup() {
    // Detaches the shared Notifier from the sink, which the next init() destroys before it
    // installs another.
    QCoro::waitFor(Notifier::shared().setUp(nullptr, nullptr));
}

// Plants the key directly instead of calling Session::store(), so no write is counted in the store
// and no request reaches the server. A failed check here leaves only this helper, and the calling
// test goes on.
void tst_Session::logIn(const QString& key, const QString& email) {
    store->items.insert({keyService, keyAccount}, {key.toUtf8(), QStringLiteral("quonk API key")});
    Prefs::set(Prefs::Key::email, email);
    QCoro::waitFor(session.restore());
    QVERIFY(session.isLoggedIn());
}

void tst_Session::loggedInNeedsKeyAndEmail_data() {
    QTest::addColumn<OptionalString>("key");
    QTest::addColumn<OptionalString>("email");
    QTest::addColumn<bool>("loggedIn");
    QTest::newRow("both") << OptionalString("k") << OptionalString("e@x") << true;
    QTest::newRow("key without email") << OptionalString("k") << OptionalString() << false;
    QTest::newRow("key with empty email") << OptionalString("k") << OptionalString("") << false;
    QTest::newRow("email without key") << OptionalString() << OptionalString("e@x") << false;
    // An empty key is still reported by apiKey() as a present, empty string, but it doesn't count
    // as a login.
    QTest::newRow("empty key") << OptionalString("") << OptionalString("e@x") << false;
}

void tst_Session::loggedInNeedsKeyAndEmail() {
    QFETCH(OptionalString, key);
    QFETCH(OptionalString, email);
    QFETCH(bool, loggedIn);
    if (key)
        store->items.insert({keyService, keyAccount}, {key->toUtf8(), QString()});
    if (email)
        Prefs::set(Prefs::Key::email, *email);
    QCoro::waitFor(session.restore());
    // The key is compared in all rows: a missing email makes the session logged out but doesn't
    // hide the key that was read.
    QCOMPARE(session.apiKey(), key);
    QCOMPARE(session.isLoggedIn(), loggedIn);
}

// A restore that is still retrying must not put an old key over a login made in the meantime. The
// first read fails, restore() waits 50ms, and store() finishes within that wait.
void tst_Session::loginDuringSlowKeyringReadWins() {
    store->items.insert({keyService, keyAccount}, {QByteArray("stale-key"), QString()});
    store->readFailures = {SecretStore::otherError};
    session.setUp(store.get(), prompter.get(), 50ms);
    // Taken after setUp() and before restore(), so that only the reads of this test count.
    const int readsBefore = store->reads;
    // A QCoro task starts running when it is called, not when it is awaited, so the first read is
    // under way before store() begins.
    auto restoring = session.restore();
    QCoro::waitFor(
        session.store(AuthResult{1, QStringLiteral("fresh-key"), QStringLiteral("Never"), 0},
                      QStringLiteral("me@example.com")));
    // Let the restore finish before checking, or a late overwrite would go unnoticed.
    QCoro::waitFor(std::move(restoring));
    // Two reads show that another attempt followed the failed one, so the retry path was really
    // taken.
    QCOMPARE(store->reads, readsBefore + 2);
    QCOMPARE(session.apiKey(), QStringLiteral("fresh-key"));
}

void tst_Session::storeWritesAccountAndKey() {
    QSignalSpy changed(&session, &Session::sessionChanged);
    QCoro::waitFor(
        session.store(AuthResult{2, QStringLiteral("key-1"), QStringLiteral("Never"), 1234},
                      QStringLiteral("me@example.com")));
    // Exactly one signal, although the key and several account fields changed.
    QCOMPARE(changed.size(), 1);
    QVERIFY(session.isLoggedIn());
    QCOMPARE(session.apiKey(), QStringLiteral("key-1"));
    QCOMPARE(store->apiKeyItem()->data, QByteArray("key-1"));
    QCOMPARE(Prefs::string(Prefs::Key::email), QStringLiteral("me@example.com"));
    QCOMPARE(Prefs::integer(Prefs::Key::accountType), 2);
    QCOMPARE(Prefs::integer(Prefs::Key::usage), 1234);
    QCOMPARE(Prefs::string(Prefs::Key::expiry), QStringLiteral("Never"));
}

void tst_Session::storeWithSameKeyLeavesCredentialAlone() {
    logIn(QStringLiteral("key-1"), QStringLiteral("me@example.com"));
    QSignalSpy changed(&session, &Session::sessionChanged);
    QCoro::waitFor(
        session.store(AuthResult{1, QStringLiteral("key-1"), QStringLiteral("2031-01-01"), 77},
                      QStringLiteral("me@example.com")));
    // logIn() bypasses the write counter, so 0 means that store() saw the unchanged key and left
    // the secret store alone. The account fields and the signal must still be updated.
    QCOMPARE(store->writes, 0);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(Prefs::integer(Prefs::Key::usage), 77);
    QCOMPARE(Prefs::string(Prefs::Key::expiry), QStringLiteral("2031-01-01"));
}

void tst_Session::verifyAcceptedRefreshesAccount() {
    logIn(QStringLiteral("old-key"), QStringLiteral("me@example.com"));
    // The reply holds account type, key, expiry and usage, parted by commas. The newline at the
    // end must not spoil the last number.
    server->replyText = "1,new-key,2031-12-31,999\n";
    QSignalSpy changed(&session, &Session::sessionChanged);
    QCoro::waitFor(session.verifyStoredLogin());
    QCOMPARE(server->requests.size(), 1);
    QCOMPARE(server->requests[0].path, QByteArray("/api/auth"));
    QCOMPARE(server->requests[0].fields.value("e"), QStringLiteral("me@example.com"));
    QCOMPARE(server->requests[0].fields.value("k"), QStringLiteral("old-key"));
    QCOMPARE(changed.size(), 1);
    // The server may answer with another key than the one sent; it has to replace the old one both
    // in memory and in the secret store.
    QCOMPARE(session.apiKey(), QStringLiteral("new-key"));
    QCOMPARE(store->apiKeyItem()->data, QByteArray("new-key"));
    QCOMPARE(Prefs::integer(Prefs::Key::accountType), 1);
    QCOMPARE(Prefs::integer(Prefs::Key::usage), 999);
    QCOMPARE(Prefs::string(Prefs::Key::expiry), QStringLiteral("2031-12-31"));
    QVERIFY(sink->shown.isEmpty());
}

void tst_Session::verifyRefusedForgetsKey() {
    logIn(QStringLiteral("old-key"), QStringLiteral("me@example.com"));
    // "-1" is how the server refuses a login.
    server->replyText = "-1";
    QSignalSpy changed(&session, &Session::sessionChanged);
    QCoro::waitFor(session.verifyStoredLogin());
    QCOMPARE(changed.size(), 1);
    QCOMPARE(session.apiKey(), OptionalString());
    QVERIFY(!session.isLoggedIn());
    QCOMPARE(store->apiKeyItem(), nullptr);
    // The email stays, unlike the key.
    QCOMPARE(Prefs::string(Prefs::Key::email), QStringLiteral("me@example.com"));
    // The notification may come after verifyStoredLogin() has finished, so this polls instead of
    // checking once.
    QTRY_COMPARE(sink->shown.size(), 1);
    QCOMPARE(sink->shown[0].title, QStringLiteral("Authentication Failure"));
    QCOMPARE(sink->shown[0].body,
             QStringLiteral("Your saved login is no longer valid. Please log in again."));
    QVERIFY(!sink->shown[0].clickable);
}

void tst_Session::verifyFailureChangesNothing_data() {
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("unreachable") << false << QByteArray();
    // The server does answer here, but the text is neither a refusal nor an account; that must not
    // cost the user the stored key.
    QTest::newRow("unreadable reply") << true << QByteArray("not a number");
}

void tst_Session::verifyFailureChangesNothing() {
    QFETCH(bool, reachable);
    QFETCH(QByteArray, reply);
    logIn(QStringLiteral("old-key"), QStringLiteral("me@example.com"));
    server->replyText = reply;
    if (!reachable) {
        // Listening picks a port that is free, and the destructor at the end of the block gives it
        // up. Nothing then answers at that address, so the connection fails without needing an
        // outside host.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        Prefs::set(Prefs::Key::apiURL,
                   QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
    }
    QSignalSpy changed(&session, &Session::sessionChanged);
    // Created after the login, so that the single expected line can only come from the check
    // itself.
    LogCapture log;
    QCoro::waitFor(session.verifyStoredLogin());
    QCOMPARE(changed.size(), 0);
    QCOMPARE(session.apiKey(), QStringLiteral("old-key"));
    QCOMPARE(store->apiKeyItem()->data, QByteArray("old-key"));
    QVERIFY(sink->shown.isEmpty());
    QCOMPARE(log.lines.size(), 1);
    QCOMPARE(log.lines[0].type, QtWarningMsg);
    QVERIFY2(log.lines[0].text.startsWith(QStringLiteral("Couldn't verify the saved login: ")),
             qPrintable(log.lines[0].text));
    // The warning may give the reason but must never carry the key into the log.
    QVERIFY(!log.lines[0].text.contains(QStringLiteral("old-key")));
}

void tst_Session::verifyAnswerLosesToLaterChange_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("logInAgain");
    QTest::newRow("refusal after logout") << QByteArray("-1") << false;
    // The reply accepts the old key; applying it after a logout would silently log the user in
    // again.
    QTest::newRow("acceptance after logout") << QByteArray("1,old-key,Never,5") << false;
    QTest::newRow("refusal after another login") << QByteArray("-1") << true;
    QTest::newRow("acceptance after another login") << QByteArray("1,old-key,Never,5") << true;
}

// An answer counts only for the login it was asked about. The server holds its reply while the
// session changes, then releases it, and neither a refusal nor an acceptance may touch the newer
// state.
void tst_Session::verifyAnswerLosesToLaterChange() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, logInAgain);
    logIn(QStringLiteral("old-key"), QStringLiteral("me@example.com"));
    server->replyText = reply;
    server->holding = true;
    auto check = session.verifyStoredLogin();
    // Wait until the request has arrived, so that it surely left with the old key before the
    // logout.
    QTRY_COMPARE(server->requests.size(), 1);
    QCoro::waitFor(session.logOut());
    if (logInAgain)
        QCoro::waitFor(
            session.store(AuthResult{3, QStringLiteral("other-key"), QStringLiteral("Never"), 1},
                          QStringLiteral("other@example.com")));
    // Created only now, because the logout and the second login send signals of their own.
    QSignalSpy changed(&session, &Session::sessionChanged);
    server->release();
    QCoro::waitFor(std::move(check));
    QCOMPARE(changed.size(), 0);
    QVERIFY(sink->shown.isEmpty());
    if (logInAgain) {
        QCOMPARE(session.apiKey(), QStringLiteral("other-key"));
        QCOMPARE(store->apiKeyItem()->data, QByteArray("other-key"));
        QCOMPARE(Prefs::string(Prefs::Key::email), QStringLiteral("other@example.com"));
        // Still 3 from the second login; the held acceptance would have made it 1.
        QCOMPARE(Prefs::integer(Prefs::Key::accountType), 3);
    } else {
        QCOMPARE(session.apiKey(), OptionalString());
        QCOMPARE(store->apiKeyItem(), nullptr);
        // The held acceptance carries a usage of 5, so 0 shows that it was dropped as a whole.
        QCOMPARE(Prefs::integer(Prefs::Key::usage), 0);
    }
}

// A key without an email is no login, so nothing is sent; the key is left in place, as nobody has
// refused it.
void tst_Session::verifyNeedsLogin() {
    store->items.insert({keyService, keyAccount}, {QByteArray("k"), QString()});
    QCoro::waitFor(session.restore());
    QCoro::waitFor(session.verifyStoredLogin());
    QVERIFY(server->requests.isEmpty());
    QCOMPARE(session.apiKey(), QStringLiteral("k"));
}

void tst_Session::authenticationFailedSendsToLogin() {
    logIn(QStringLiteral("old-key"), QStringLiteral("me@example.com"));
    QSignalSpy changed(&session, &Session::sessionChanged);
    session.authenticationFailed();
    QCOMPARE(changed.size(), 1);
    QVERIFY(!session.isLoggedIn());
    // authenticationFailed() is not awaited: the signal and the logged-out state are there on
    // return, while the removal from the secret store may follow later.
    QTRY_COMPARE(store->apiKeyItem(), nullptr);
    // The order counts: the account tab is opened first, and then the alert is shown.
    QCOMPARE(prompter->calls,
             QStringList({"account tab", "alert Authentication failure / Your API key may no "
                                         "longer be valid. Please log in again."}));
}

void tst_Session::openMyAccount() {
    // A service that predates sign-in tokens.
    server->status = 404;
    logIn(QStringLiteral("a+b/c d~"), QStringLiteral("me@example.com"));
    session.openMyAccount();
    QTRY_COMPARE(opener->opened.size(), 1);
    QCOMPARE(opener->opened[0].toString(QUrl::FullyEncoded),
             QStringLiteral("https://web.example/login.html"));
    QVERIFY(prompter->calls.isEmpty());
}

void tst_Session::openMyAccountLoggedOut() {
    session.openMyAccount();
    QVERIFY(opener->opened.isEmpty());
    // Checked without waiting: with no login the account tab is asked for before the call returns.
    QCOMPARE(prompter->calls, QStringList{"account tab"});
}

void tst_Session::myAccountPage_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<bool>("loggedOut");
    QTest::newRow("token") << 200 << QByteArray("tok-1") << "https://web.example/login/go/?t=tok-1"
                           << false;
    QTest::newRow("service without tokens (404): the login form, never the key")
        << 404 << QByteArray() << "https://web.example/login.html" << false;
    QTest::newRow("service error: the login form, never the key")
        << 500 << QByteArray() << "https://web.example/login.html" << false;
    QTest::newRow("key refused") << 200 << QByteArray("-1") << QString() << true;
}

void tst_Session::myAccountPage() {
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(QString, opened);
    QFETCH(bool, loggedOut);
    server->status = status;
    server->replyText = reply;
    logIn(QStringLiteral("key-1"), QStringLiteral("me@example.com"));
    session.openMyAccount();
    QTRY_COMPARE(server->requests.size(), 1);
    QCOMPARE(server->requests[0].path, QByteArray("/api/weblogin"));
    QCOMPARE(server->requests[0].fields.value(QStringLiteral("k")), QStringLiteral("key-1"));
    if (loggedOut) {
        QTRY_VERIFY(!session.isLoggedIn());
        // value(0) gives an empty string if there was no call, so the test fails with a message
        // instead of reading past the end. Calls after the first are not compared.
        QCOMPARE(prompter->calls.value(0), QStringLiteral("account tab"));
        QVERIFY(opener->opened.isEmpty());
        return;
    }
    QTRY_COMPARE(opener->opened.size(), 1);
    QCOMPARE(opener->opened[0].toString(QUrl::FullyEncoded), opened);
    QVERIFY(session.isLoggedIn());
}

// The token from the real server signs the browser in, and the key is in no address.
void tst_Session::myAccountPageOfTheReferenceServer() {
    // A real server in its own process; its log is the failure message if it doesn't start.
    ServerProcess reference;
    QVERIFY2(reference.isRunning(), qPrintable(reference.log()));
    const QString key =
        reference.addUser(QStringLiteral("me@example.com"), QStringLiteral("password1"));
    Prefs::set(Prefs::Key::apiURL, reference.url());
    Prefs::set(Prefs::Key::webURL, reference.url());
    logIn(key, QStringLiteral("me@example.com"));
    session.openMyAccount();
    QTRY_COMPARE(opener->opened.size(), 1);
    const QUrl page = opener->opened[0];
    QVERIFY2(page.toString().startsWith(reference.url() + QStringLiteral("/login/go/?t=")),
             qPrintable(page.toString()));
    // Compared in decoded form, so that percent-encoding can't hide the key.
    QVERIFY(!page.toString(QUrl::FullyDecoded).contains(key));

    QNetworkAccessManager browser;
    // Qt 6 follows redirects by default; then get() would report the status of the final page and
    // the 303 below would never be seen.
    browser.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // Fetches a page as a browser without cookies from an earlier login would the first time, and
    // returns the status with the text.
    const auto get = [&browser](const QUrl& url) {
        std::unique_ptr<QNetworkReply> reply(browser.get(QNetworkRequest(url)));
        QCoro::waitFor(qCoro(reply.get()).waitForFinished());
        return std::make_pair(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                              QString::fromUtf8(reply->readAll()));
    };
    const auto [status, text] = get(page);
    QCOMPARE(status, 200);
    QVERIFY(text.contains(QStringLiteral("me@example.com")));
    // One use only: the same address again leads to the login form.
    QCOMPARE(get(page).first, 303);
}

void tst_Session::myAccountAfterLogoutOpensNothing() {
    server->replyText = "tok-1";
    server->holding = true;
    logIn(QStringLiteral("key-1"), QStringLiteral("me@example.com"));
    session.openMyAccount();
    QTRY_COMPARE(server->requests.size(), 1);
    QCoro::waitFor(session.logOut());
    server->release();
    // There is no task or event to wait for when nothing should happen, so a fixed time gives a
    // wrongly opened page the chance to appear.
    QTest::qWait(200);
    QVERIFY(opener->opened.isEmpty());
}

void tst_Session::warmUpOnlyWhenLoggedIn() {
    // Logged out, so this must send nothing. The one request that arrives carries the key from
    // logIn(), which ties it to the second call.
    session.warmUpServer();
    logIn(QStringLiteral("warm-key"), QStringLiteral("me@example.com"));
    session.warmUpServer();
    QTRY_COMPARE(server->requests.size(), 1);
    QCOMPARE(server->requests[0].path, QByteArray("/api/warm"));
    QCOMPARE(server->requests[0].fields.value("k"), QStringLiteral("warm-key"));
}

// Logging out removes the key and nothing else: email and usage remain in Prefs, and one signal is
// sent.
void tst_Session::logOutKeepsAccountFields() {
    logIn(QStringLiteral("old-key"), QStringLiteral("me@example.com"));
    Prefs::set(Prefs::Key::usage, 42);
    QSignalSpy changed(&session, &Session::sessionChanged);
    QCoro::waitFor(session.logOut());
    QCOMPARE(changed.size(), 1);
    QCOMPARE(store->apiKeyItem(), nullptr);
    QVERIFY(!session.isLoggedIn());
    QCOMPARE(Prefs::string(Prefs::Key::email), QStringLiteral("me@example.com"));
    QCOMPARE(Prefs::integer(Prefs::Key::usage), 42);
}

QTEST_GUILESS_MAIN(tst_Session)
#include "tst_Session.moc"
