#include "Http.h"
#include "ServerProcess.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// The browser pages and the two-factor login they set up, with the API answers that follow.
class TestServerWeb : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void registerThenLogIn();
    void formsRefuseForgery_data();
    void formsRefuseForgery();
    void keyLinkOpensAccountPage();
    void userTextIsEscaped();
    void twoFactorLogin();
    void requiredTwoFactorMustBeSetUpOnTheWeb();
    void passwordReset();
    void demoAccountIsMadeOnce();

private:
    // Returns the raw reply body: a success starts with "0,", a refusal is a negative number.
    QByteArray apiLogin(const QString& email, const QString& password, const QString& code = {});

    // Many logins from one address within seconds: more than a client is let hash by default.
    ServerProcess m_server{{"--registration", "open", "--hash-rate", "1000"}};
    // Grows as tests run. A new test that handles a secret must append it here, or the log check
    // will not cover it.
    QStringList m_secrets;
};

// Ampersand and equals separate fields in a form body, so logins with this password work only if
// it is encoded and decoded properly.
static const QString kPassword = QStringLiteral("pa55word-with-&-and-=");

// Gives an empty string if the page has no such field. The name attribute must come directly
// before the value.
static QString csrfOf(const QByteArray& page) {
    static const QRegularExpression field(QStringLiteral("name=\"csrf\" value=\"([^\"]+)\""));
    return field.match(QString::fromUtf8(page)).captured(1);
}

// Opens the client's sign-in link and presses Continue on the page it leads to.
static HttpResult signIn(Http& browser, const QString& key) {
    const HttpResult page = browser.get("/login/go/?k=" + QUrl::toPercentEncoding(key));
    // The link's page hands out a second token, t, which must go back together with the csrf
    // value. The link has to be opened first for either to exist.
    const QString token =
        QRegularExpression("name=\"t\" value=\"([^\"]+)\"").match(page.body).captured(1);
    return browser.post("/login/go/", {{"csrf", csrfOf(page.body)}, {"t", token}});
}

QByteArray TestServerWeb::apiLogin(const QString& email, const QString& password,
                                   const QString& code) {
    Fields fields = {{"e", email}, {"p", password}, {"z", "vuxe"}, {"twofactor", "1"}};
    // The code field is left out rather than sent empty, so a call without a code tests the
    // server's "code needed" answer, -7.
    if (!code.isEmpty())
        fields.append({"o", code});
    return Http(m_server.url()).post("/api/auth", fields).body;
}

void TestServerWeb::initTestCase() {
    // A failure here makes Qt Test skip all the test functions, and the server log is printed as
    // the reason.
    QVERIFY2(m_server.isRunning(), qPrintable(m_server.log()));
    m_secrets << kPassword;
}

void TestServerWeb::cleanupTestCase() {
    // Stop first, so that the log read next also holds what the server wrote while shutting down.
    m_server.stop();
    const QString log = m_server.log();
    for (const QString& secret : std::as_const(m_secrets))
        QVERIFY2(!log.contains(secret), qPrintable("in the log: " + secret));
}

void TestServerWeb::registerThenLogIn() {
    Http browser(m_server.url());
    const QString csrf = csrfOf(browser.get("/register.html").body);
    QVERIFY(!csrf.isEmpty());
    const auto submit = [&](const QString& email, const QString& password, const QString& again) {
        return browser
            .post("/register.html",
                  {{"csrf", csrf}, {"email", email}, {"password", password}, {"password2", again}})
            .status;
    };
    // Each refused form has one fault: passwords that differ, one too short, a bad address. None
    // of them creates the account, or the fourth call would not get 200. The fifth differs from it
    // only in letter case and counts as a duplicate. One csrf token serves all five posts.
    QCOMPARE(submit("new@example.com", kPassword, kPassword + "x"), 400);
    QCOMPARE(submit("new@example.com", "short", "short"), 400);
    QCOMPARE(submit("not an address", kPassword, kPassword), 400);
    QCOMPARE(submit("new@example.com", kPassword, kPassword), 200);
    QCOMPARE(submit("NEW@example.com", kPassword, kPassword), 409);

    const QByteArray reply = apiLogin("new@example.com", kPassword);
    QVERIFY2(reply.startsWith("0,") && reply.endsWith(",Never,0"), reply.constData());
    // The second comma-separated field is secret: from "0,abc,Never,0" this takes "abc".
    m_secrets << QString::fromUtf8(reply).section(',', 1, 1);

    const QString loginCsrf = csrfOf(browser.get("/login.html").body);
    const HttpResult wrong = browser.post(
        "/login.html", {{"csrf", loginCsrf}, {"email", "new@example.com"}, {"password", "nope"}});
    QCOMPARE(wrong.status, 403);
    const HttpResult right =
        browser.post("/login.html",
                     {{"csrf", loginCsrf}, {"email", "new@example.com"}, {"password", kPassword}});
    QCOMPARE(right.status, 303);
    QCOMPARE(right.header("Location"), QByteArray("/account"));
    QVERIFY(browser.get("/account").body.contains("new@example.com"));
}

void TestServerWeb::formsRefuseForgery_data() {
    QTest::addColumn<QString>("path");
    for (const char* path :
         {"/register.html", "/login.html", "/reset_password.html", "/logout", "/account/2fa",
          "/account/key", "/login/go/", "/account/uploader", "/account/uploader/revoke"})
        QTest::newRow(path) << path;
}

void TestServerWeb::formsRefuseForgery() {
    QFETCH(QString, path);
    static int user = 0;
    const QString key = m_server.addUser(QString("forgery%1@example.com").arg(++user), kPassword);
    Http browser(m_server.url());
    QCOMPARE(signIn(browser, key).status, 303);
    const QString csrf = csrfOf(browser.get("/account").body);
    const Fields fields = {{"email", "forged@example.com"},
                           {"password", kPassword},
                           {"password2", kPassword},
                           {"code", "000000"},
                           {"token", "x"}};
    QCOMPARE(browser.post(path, fields).status, 403);
    QCOMPARE(browser.post(path, Fields(fields) << qMakePair(QString("csrf"), csrf + "x")).status,
             403);
    // A token from another browser does not help either.
    const QString foreign = csrfOf(Http(m_server.url()).get("/login.html").body);
    QCOMPARE(browser.post(path, Fields(fields) << qMakePair(QString("csrf"), foreign)).status, 403);
    // Nor a value of the forger's choosing planted as the browser's token cookie.
    QList<QNetworkCookie> cookies = browser.cookies();
    QNetworkCookie planted("quonk_csrf", QByteArray(32, 'f'));
    planted.setDomain(QUrl(m_server.url()).host());
    planted.setPath("/");
    cookies << planted;
    browser.setCookies(cookies);
    QCOMPARE(
        browser.post(path, Fields(fields) << qMakePair(QString("csrf"), QString(32, 'f'))).status,
        403);
    QCOMPARE(apiLogin("forged@example.com", kPassword), QByteArray("-1"));
    QCOMPARE(browser.get("/account").status, 200); // still logged in
    QCOMPARE(Http(m_server.url()).post("/api/hist", {{"k", key}}).body, QByteArray("0\n"));
}

void TestServerWeb::keyLinkOpensAccountPage() {
    const QString key = m_server.addUser("keylink@example.com", kPassword);
    m_secrets << key;
    Http browser(m_server.url());
    QCOMPARE(browser.get("/account").header("Location"), QByteArray("/login.html"));
    // A key cut to ten characters is turned away to the login page, just like a visitor with no
    // session.
    const HttpResult bad = browser.get("/login/go/?k=" + key.left(10));
    QCOMPARE(bad.header("Location"), QByteArray("/login.html"));
    // Opening the link only asks; the key itself never reaches the page.
    const HttpResult asked = browser.get("/login/go/?k=" + QUrl::toPercentEncoding(key));
    QCOMPARE(asked.status, 200);
    QVERIFY(asked.body.contains("keylink@example.com") && !asked.body.contains(key.toUtf8()));
    // Must come before signIn: it shows that opening the link alone has created no session.
    QCOMPARE(browser.get("/account").status, 303);
    const HttpResult good = signIn(browser, key);
    QCOMPARE(good.status, 303);
    QCOMPARE(good.header("Location"), QByteArray("/account"));
    const HttpResult page = browser.get("/account");
    QCOMPARE(page.status, 200);
    QVERIFY(page.body.contains("keylink@example.com"));
    QVERIFY(page.header("Content-Security-Policy").contains("default-src 'none'"));

    const QString csrf = csrfOf(page.body);
    QCOMPARE(browser.post("/logout", {{"csrf", csrf}}).status, 303);
    QCOMPARE(browser.get("/account").status, 303);
}

void TestServerWeb::userTextIsEscaped() {
    const QString key = m_server.addUser("escape@example.com", kPassword);
    UploadParts parts;
    parts.key = key;
    parts.data = "x";
    parts.fileName = "<img src=x onerror=alert(1)>'&.png";
    QVERIFY(Http(m_server.url()).upload(parts).body.startsWith("0,"));
    Http browser(m_server.url());
    signIn(browser, key);
    const QByteArray page = browser.get("/account").body;
    QVERIFY(page.contains("&lt;img src=x onerror=alert(1)&gt;&#39;&amp;.png"));
    // This holds only while the account page has no img tag of its own.
    QVERIFY(!page.contains("<img"));

    // The refused login form shows the typed address again. An unescaped quote would end the
    // attribute and let the script tag into the page.
    const QString csrf = csrfOf(browser.get("/login.html").body);
    const QByteArray form =
        browser
            .post("/login.html",
                  {{"csrf", csrf}, {"email", "\"><script>x</script>"}, {"password", "x"}})
            .body;
    QVERIFY(form.contains("&quot;&gt;&lt;script&gt;"));
    QVERIFY(!form.contains("<script>"));
}

void TestServerWeb::twoFactorLogin() {
    const QString email = "totp@example.com";
    m_server.addUser(email, kPassword);
    Http browser(m_server.url());
    QString csrf = csrfOf(browser.get("/login.html").body);
    QCOMPARE(
        browser.post("/login.html", {{"csrf", csrf}, {"email", email}, {"password", kPassword}})
            .status,
        303);
    const QByteArray page = browser.get("/account").body;
    csrf = csrfOf(page);
    const QString secret =
        QRegularExpression("<code id=\"secret\">([A-Z2-7]+)</code>").match(page).captured(1);
    QVERIFY(page.contains("<svg"));
    QVERIFY(page.contains("otpauth://totp/quonk:totp%40example.com?secret=" + secret.toUtf8()));
    m_secrets << secret;

    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString stale = ServerProcess::totpCode(secret, now - 90);
    QCOMPARE(
        browser.post("/account/2fa", {{"csrf", csrf}, {"code", stale}, {"password", kPassword}})
            .status,
        400);
    // Without the password (a session got some other way) it stays off.
    const HttpResult noPassword = browser.post(
        "/account/2fa", {{"csrf", csrf}, {"code", ServerProcess::totpCode(secret, now)}});
    QCOMPARE(noPassword.status, 400);
    QVERIFY(noPassword.body.contains("Wrong password"));
    const HttpResult enabled = browser.post(
        "/account/2fa",
        {{"csrf", csrf}, {"code", ServerProcess::totpCode(secret, now)}, {"password", kPassword}});
    QCOMPARE(enabled.status, 200);
    QStringList recovery;
    for (const auto& match :
         QRegularExpression("<li><code>([^<]+)</code></li>").globalMatch(enabled.body))
        recovery << match.captured(1);
    QCOMPARE(recovery.size(), 10);
    m_secrets << recovery;

    // Wrong codes: 1 the made-up one, 2 the replay, 3 the spent recovery code, 4 and 5 more.
    QCOMPARE(apiLogin(email, kPassword), QByteArray("-7"));
    QCOMPARE(apiLogin(email, "wrong password", "123456"), QByteArray("-1"));
    QCOMPARE(apiLogin(email, kPassword, "000000").left(2), QByteArray("-8"));
    const QString next = ServerProcess::totpCode(secret, now + 30);
    m_secrets << next;
    QVERIFY(apiLogin(email, kPassword, next).startsWith("0,"));
    QCOMPARE(apiLogin(email, kPassword, next), QByteArray("-8"));
    QVERIFY(apiLogin(email, kPassword, recovery[3]).startsWith("0,"));
    QCOMPARE(apiLogin(email, kPassword, recovery[3]), QByteArray("-8"));
    QCOMPARE(apiLogin(email, kPassword, "' OR 1=1 --"), QByteArray("-8"));
    QCOMPARE(apiLogin(email, kPassword, "x"), QByteArray("-8"));
    QCOMPARE(apiLogin(email, kPassword, recovery[4]), QByteArray("-9"));
    QCOMPARE(apiLogin(email, kPassword), QByteArray("-9"));
}

void TestServerWeb::requiredTwoFactorMustBeSetUpOnTheWeb() {
    const QString email = "required@example.com";
    m_server.addUser(email, kPassword);
    QVERIFY(m_server.admin({"user", "require-2fa", email}));
    QVERIFY(!m_server.admin({"user", "require-2fa", "nobody@example.com"}));
    // The right password gets -10 until two-factor login is set up, then -7. A wrong password
    // still gets -1, so the password is checked first.
    QCOMPARE(apiLogin(email, kPassword), QByteArray("-10"));
    QCOMPARE(apiLogin(email, "wrong password"), QByteArray("-1"));
    const QString secret = m_server.enableTwoFactor(email, kPassword);
    QVERIFY(!secret.isEmpty());
    QCOMPARE(apiLogin(email, kPassword), QByteArray("-7"));
    // Uses the next step's code, in case setup has already spent the current one.
    const QString code = ServerProcess::totpCode(secret, QDateTime::currentSecsSinceEpoch() + 30);
    QVERIFY(apiLogin(email, kPassword, code).startsWith("0,"));
}

void TestServerWeb::passwordReset() {
    const QString email = "reset@example.com";
    m_server.addUser(email, kPassword);
    QVERIFY(!m_server.admin({"user", "reset-token", "nobody@example.com"}));
    QVERIFY(m_server.admin({"user", "reset-token", email}));
    const QString token = m_server.adminOutput().trimmed();
    QCOMPARE(token.size(), 32);
    m_secrets << token;

    Http browser(m_server.url());
    const QString csrf = csrfOf(browser.get("/reset_password.html").body);
    const auto reset = [&](const QString& withToken, const QString& password) {
        return browser
            .post("/reset_password.html",
                  {{"csrf", csrf}, {"email", email}, {"token", withToken}, {"password", password}})
            .status;
    };
    const QString newPassword = "a brand new password";
    m_secrets << newPassword;
    // Changes only the last character and keeps the length at 32: a token ending in x gets y, any
    // other gets x.
    const QString wrongToken = token.left(31) + (token.endsWith('x') ? "y" : "x");
    // Order matters: the two refused attempts must leave the token usable, and the successful one
    // spends it.
    QCOMPARE(reset(wrongToken, newPassword), 400);
    QCOMPARE(reset(token, "short"), 400);
    QCOMPARE(reset(token, newPassword), 200);
    QCOMPARE(reset(token, kPassword), 400); // spent
    // The old password fails, so the second use of the token did not bring it back.
    QCOMPARE(apiLogin(email, kPassword), QByteArray("-1"));
    QVERIFY(apiLogin(email, newPassword).startsWith("0,"));
}

void TestServerWeb::demoAccountIsMadeOnce() {
    // Declared outside the loop so that the second run starts on the data left by the first.
    QTemporaryDir data;
    QStringList announced;
    for (int run = 0; run < 2; ++run) {
        ServerProcess demo({"--demo"}, data.path());
        QVERIFY2(demo.isRunning(), qPrintable(demo.log()));
        const auto match =
            QRegularExpression("demo account: (\\S+) password: (\\S+)").match(demo.startupOutput());
        QVERIFY(match.hasMatch());
        // Keeps the whole announcement, address and password, so the final comparison fails if the
        // second run made a new account or password.
        announced << match.captured(0);
        const QByteArray reply =
            Http(demo.url())
                .post("/api/auth",
                      {{"e", match.captured(1)}, {"p", match.captured(2)}, {"twofactor", "1"}})
                .body;
        QVERIFY(reply.startsWith("0,"));
        QCOMPARE(Http(demo.url()).get("/register.html").status, 200);
        demo.stop();
        // The password is announced in the startup output but must stay out of the log.
        QVERIFY(!demo.log().contains(match.captured(2)));
    }
    QCOMPARE(announced[1], announced[0]);
}

// Provides a main without a GUI application, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestServerWeb)
#include "tst_server_web.moc"
