// The Account tab's login dialogue against a scripted service on 127.0.0.1,
// one reply after another, with the two-factor alerts answered in the test.
#include "LogCapture.h"
#include "QuonkKit/QuonkError.h"
#include "ScriptedServer.h"
#include "SettingsFixture.h"
#include "quonk/settings/SettingsWindowController.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrlQuery>

namespace {

// These texts repeat the window's wording to the letter, so a change there has to be made here
// too.
const QString codeIntro = QStringLiteral("This account has two-factor login turned on. Enter the "
                                         "code from your authenticator app, or one of your "
                                         "recovery codes.");
const QString wrongCode = QStringLiteral("That code didn't work. Check the time on your phone is "
                                         "right, or use a recovery code.");
// Ends in a blank line because the description of the actual error is appended to it.
const QString connectionProblem = QStringLiteral("Connection with server went wrong.  Please "
                                                 "check your connection and try again.\n\n");

// Reads one value from a form-encoded body. QUrlQuery decodes percent escapes but leaves a plus
// sign as it is, so the blanks of a password match only when they are sent as %20.
QString field(const ScriptedServer::Request& request, const QString& name) {
    return QUrlQuery(QString::fromUtf8(request.body)).queryItemValue(name, QUrl::FullyDecoded);
}

} // namespace

using Answers = QList<QPair<int, QString>>;

class tst_LoginFlow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void replies_data();
    void replies();
    void missingInputBeeps_data();
    void missingInputBeeps();
    void unreachableServer();
    void returnInThePasswordFieldLogsIn();

private:
    // Types the credentials and clicks "Login"; returns when the form is
    // enabled again.
    void logIn(const QString& email, const QString& password);

    std::unique_ptr<SettingsFixture> fixture;
    std::unique_ptr<SettingsWindowController> window;
};

// Runs before each test and each data row, so no login, alert or preference carries over. The
// fixture comes first because the window keeps pointers into it, and the window has to be on
// screen before it can take clicks and keys.
void tst_LoginFlow::init() {
    fixture = std::make_unique<SettingsFixture>();
    window = std::make_unique<SettingsWindowController>(fixture->services());
    window->present(SettingsTab::account);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void tst_LoginFlow::cleanup() {
    // The reverse of init: the window goes while the services it points to still exist.
    window.reset();
    fixture.reset();
}

// A failed check in here returns from this helper only; the calling test continues with its own
// checks.
void tst_LoginFlow::logIn(const QString& email, const QString& password) {
    auto* emailField = child<QLineEdit>(window.get(), "emailField");
    auto* passwordField = child<QLineEdit>(window.get(), "passwordField");
    auto* button = child<QPushButton>(window.get(), "loginButton");
    // Set, not typed: QTest types no line breaks.
    emailField->setText(email);
    QTest::keyClicks(passwordField, password);
    click(button);
    // Relies on the click having disabled the button before it returns, as the first poll would
    // otherwise pass at once. With missing input no login starts, the button stays enabled and the
    // wait ends immediately.
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 10000);
    QVERIFY(emailField->isEnabled() && passwordField->isEnabled());
}

// Replies are served in order, one per request. codesSent has one entry per request too, and its
// first is empty because the first attempt goes out without a code. Alerts are written as "message
// / informative text". In answers, 1000 presses an alert's first button and 1001 its second.
void tst_LoginFlow::replies_data() {
    QTest::addColumn<QStringList>("replies");
    QTest::addColumn<Answers>("answers");
    QTest::addColumn<QStringList>("codesSent");
    QTest::addColumn<QStringList>("alerts");
    QTest::addColumn<bool>("loggedIn");

    // Account type, key, expiry and usage, separated by commas. The usage of 2048 is what the
    // account box later shows as "2.0 kB".
    const QString success = QStringLiteral("1,KEY-123,2031-05-01,2048");
    const QString twoFactor = QStringLiteral("Two-factor login / ") + codeIntro;
    const QString failure = QStringLiteral("Authentication Failure / ");
    QTest::newRow("success") << QStringList{success} << Answers{} << QStringList{""}
                             << QStringList{} << true;
    QTest::newRow("wrong password")
        << QStringList{"-1"} << Answers{} << QStringList{""}
        << QStringList{failure + "The username or password you entered is incorrect."} << false;
    // The blanks around the typed code are gone in the second request: " 123456 " is sent as
    // "123456".
    QTest::newRow("code needed, then the code")
        << QStringList{"-7", success} << Answers{{1000, " 123456 "}} << QStringList{"", "123456"}
        << QStringList{twoFactor} << true;
    // A recovery code keeps its letters and its dash; nothing is filtered down to digits.
    QTest::newRow("recovery code as typed")
        << QStringList{"-7", success} << Answers{{1000, "ab12-cd34"}}
        << QStringList{"", "ab12-cd34"} << QStringList{twoFactor} << true;
    // Three requests and two alerts: -7 asks for a code, -8 asks again with the reason placed
    // above the same introduction, and the third reply logs in.
    QTest::newRow("wrong code, retry")
        << QStringList{"-7", "-8", success} << Answers{{1000, "111111"}, {1000, "222222"}}
        << QStringList{"", "111111", "222222"}
        << QStringList{twoFactor, "Two-factor login / " + wrongCode + "\n\n" + codeIntro} << true;
    // The text in the field is ignored when the second button is pressed, so a single request goes
    // out.
    QTest::newRow("code cancelled") << QStringList{"-7"} << Answers{{1001, "123456"}}
                                    << QStringList{""} << QStringList{twoFactor} << false;
    // Blanks trim to nothing, which ends the login like a cancel: no second request and no failure
    // alert.
    QTest::newRow("empty code") << QStringList{"-7"} << Answers{{1000, "  "}} << QStringList{""}
                                << QStringList{twoFactor} << false;
    // -9 ends the dialogue with a failure alert instead of asking for another code.
    QTest::newRow("too many codes")
        << QStringList{"-7", "-9"} << Answers{{1000, "111111"}} << QStringList{"", "111111"}
        << QStringList{twoFactor, failure + "Too many wrong codes. Wait 15 minutes and try again."}
        << false;
    const QString setup =
        QStringLiteral("Set up two-factor login first / Two-factor login is required for this "
                       "account, but it isn't set up yet. Log in on the quonk website to set it "
                       "up, then log in here with the code from your authenticator app.");
    // This row and the next expect the same requests and alerts. They differ in whether the
    // website opens, which replies() decides by this row's name, so renaming it changes the check.
    QTest::newRow("set-up needed, website") << QStringList{"-10"} << Answers{{1000, ""}}
                                            << QStringList{""} << QStringList{setup} << false;
    QTest::newRow("set-up needed, cancelled") << QStringList{"-10"} << Answers{{1001, ""}}
                                              << QStringList{""} << QStringList{setup} << false;
    // "HTTP 500" is a marker that the server callback turns into a real status 500, not a reply
    // body.
    QTest::newRow("server error") << QStringList{"HTTP 500"} << Answers{} << QStringList{""}
                                  << QStringList{failure + connectionProblem +
                                                 QuonkError::httpStatus(500).description()}
                                  << false;
    // Sent with status 200, so the failure comes from parsing the body, and the alert carries the
    // description built from it.
    QTest::newRow("unreadable reply")
        << QStringList{"nonsense"} << Answers{} << QStringList{""}
        << QStringList{failure + connectionProblem +
                       QuonkError::unexpectedResponse("nonsense").description()}
        << false;
}

void tst_LoginFlow::replies() {
    QFETCH(QStringList, replies);
    // The alias keeps the comma of QPair<int, QString> out of the macro's argument list.
    QFETCH(Answers, answers);
    QFETCH(QStringList, codesSent);
    QFETCH(QStringList, alerts);
    QFETCH(bool, loggedIn);

    QList<bool> formEnabledAtRequest;
    QStringList pending = replies;
    // Runs while a request is being answered, the one moment when the form's locked state can be
    // sampled. takeFirst needs a non-empty list, so a row must script a reply for every request it
    // causes.
    ScriptedServer server([&](const ScriptedServer::Request&) {
        formEnabledAtRequest << child<QPushButton>(window.get(), "loginButton")->isEnabled();
        const QString reply = pending.takeFirst();
        if (reply == u"HTTP 500")
            return ScriptedServer::reply(500, "oops");
        return ScriptedServer::reply(200, reply.toUtf8());
    });
    Prefs::set(Prefs::Key::apiURL, server.url());
    Prefs::set(Prefs::Key::webURL, QStringLiteral("https://example.org"));
    for (const auto& [button, text] : answers)
        fixture->alerts.answers.append(AlertAnswer{button, text});

    // Starts before the login so that every line logged during it is captured.
    LogCapture log;
    // The e-mail's blanks and line break must be trimmed, while the password's blanks belong to it
    // and must reach the server.
    logIn(QStringLiteral("  ann@example.com \n"), QStringLiteral(" secret pw "));

    QCOMPARE(server.requests.size(), codesSent.size());
    QVERIFY(pending.isEmpty());
    // Each retry with a code sends the e-mail and password again, so all requests get the same
    // checks and only the code differs.
    for (qsizetype i = 0; i < server.requests.size(); ++i) {
        const auto& request = server.requests[i];
        QCOMPARE(request.target, QByteArray("/api/auth"));
        QCOMPARE(field(request, "e"), QStringLiteral("ann@example.com"));
        QCOMPARE(field(request, "p"), QStringLiteral(" secret pw "));
        QCOMPARE(field(request, "o"), codesSent[i]);
    }
    // One false per request: the retry row with three requests expects three, so the form must
    // stay locked between attempts too.
    QCOMPARE(formEnabledAtRequest, QList<bool>(codesSent.size(), false));

    QStringList shown;
    for (const Alert& alert : fixture->alerts.shown)
        shown << alert.message + " / " + alert.informative;
    QCOMPARE(shown, alerts);
    // Each alert has to belong to the settings window, not stand on its own.
    for (QWidget* on : fixture->alerts.windows)
        QCOMPARE(on, window.get());
    for (const Alert& alert : fixture->alerts.shown)
        if (alert.message == u"Two-factor login") {
            QCOMPARE(alert.buttons, QStringList({"Log In", "Cancel"}));
            QCOMPARE(alert.fieldPlaceholder, QStringLiteral("123456"));
        }

    QCOMPARE(Session::shared().isLoggedIn(), loggedIn);
    auto* passwordField = child<QLineEdit>(window.get(), "passwordField");
    if (loggedIn) {
        QCOMPARE(Session::shared().apiKey(), QStringLiteral("KEY-123"));
        QCOMPARE(Prefs::string(Prefs::Key::email), QStringLiteral("ann@example.com"));
        // Polled, since the key may reach the store after the session already counts as logged in.
        QTRY_VERIFY(fixture->store.apiKeyItem());
        QCOMPARE(fixture->store.apiKeyItem()->data, QByteArray("KEY-123"));
        QVERIFY(passwordField->text().isEmpty());
        QVERIFY(child<QWidget>(window.get(), "accountBox")->isVisible());
        QCOMPARE(child<QLabel>(window.get(), "usageValue")->text(), QStringLiteral("2.0 kB"));
    } else {
        // Kept for a corrected retry.
        QCOMPARE(passwordField->text(), QStringLiteral(" secret pw "));
        QVERIFY(child<QWidget>(window.get(), "loginBox")->isVisible());
    }
    const bool website = QTest::currentDataTag() == QByteArray("set-up needed, website");
    QCOMPARE(fixture->links.opened,
             website ? QList<QUrl>{QUrl("https://example.org/login.html")} : QList<QUrl>{});
    // Neither the password, the key nor the listed codes may turn up in a log line, whichever way
    // the login ended. This comes last so that it covers the checks above as well.
    for (const auto& line : log.lines)
        for (const char* secret : {"secret pw", "KEY-123", "123456", "111111", "ab12-cd34"})
            QVERIFY2(!line.text.contains(QString::fromLatin1(secret)), qPrintable(line.text));
}

// Each row leaves out one of the two inputs; an e-mail of blanks counts as missing.
void tst_LoginFlow::missingInputBeeps_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::newRow("blank e-mail") << "   "
                                  << "pw";
    QTest::newRow("no password") << "ann@example.com"
                                 << "";
}

void tst_LoginFlow::missingInputBeeps() {
    QFETCH(QString, email);
    QFETCH(QString, password);
    // Answers with a refusal, so a request sent by mistake would show up both in the request list
    // and as an alert.
    ScriptedServer server(
        [](const ScriptedServer::Request&) { return ScriptedServer::reply(200, "-1"); });
    Prefs::set(Prefs::Key::apiURL, server.url());
    logIn(email, password);
    QCOMPARE(fixture->beeps, 1);
    // Gives a late request time to arrive; without the wait the empty list would prove little.
    QTest::qWait(100);
    QVERIFY(server.requests.isEmpty());
    QVERIFY(fixture->alerts.shown.isEmpty());
}

void tst_LoginFlow::unreachableServer() {
    // A port that was just free: the connection is refused.
    quint16 port = 0;
    {
        // Listening without a port number lets the system pick a free one. The probe closes at the
        // end of the block, before the login tries that port.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    Prefs::set(Prefs::Key::apiURL, QStringLiteral("http://127.0.0.1:%1").arg(port));
    logIn(QStringLiteral("ann@example.com"), QStringLiteral("password1"));
    QCOMPARE(fixture->alerts.shown.size(), 1);
    const Alert& alert = fixture->alerts.shown[0];
    QCOMPARE(alert.message, QStringLiteral("Authentication Failure"));
    // The start and the word "refused" are compared instead of the whole text, because the rest is
    // the network layer's own wording.
    QVERIFY2(alert.informative.startsWith(connectionProblem), qPrintable(alert.informative));
    QVERIFY2(alert.informative.contains(QStringLiteral("refused")), qPrintable(alert.informative));
}

void tst_LoginFlow::returnInThePasswordFieldLogsIn() {
    // The type is 0 and the expiry is left empty, which the account box must show as "Free
    // Account" and "Never".
    ScriptedServer server(
        [](const ScriptedServer::Request&) { return ScriptedServer::reply(200, "0,KEY-9,,0"); });
    Prefs::set(Prefs::Key::apiURL, server.url());
    auto* passwordField = child<QLineEdit>(window.get(), "passwordField");
    QTest::keyClicks(child<QLineEdit>(window.get(), "emailField"), "bob@example.com");
    QTest::keyClicks(passwordField, "password1");
    // Return stands in for the click on the button, which is why logIn() isn't used here.
    QTest::keyClick(passwordField, Qt::Key_Return);
    QTRY_VERIFY(Session::shared().isLoggedIn());
    // A single request shows that Return doesn't submit the form twice.
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(child<QLabel>(window.get(), "accountTypeValue")->text(),
             QStringLiteral("Free Account"));
    QCOMPARE(child<QLabel>(window.get(), "expiryValue")->text(), QStringLiteral("Never"));
}

QTEST_MAIN(tst_LoginFlow)
#include "tst_LoginFlow.moc"
