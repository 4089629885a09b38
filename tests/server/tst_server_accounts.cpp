#include "Database.h"
#include "Http.h"
#include "ServerProcess.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QtEndian>
#include <algorithm>

// The account rules against a real server: back-off instead of lockout, password hashing per
// client, what a reset or a new key ends, registration, and signing a browser in without the
// key in an address. Other clients are other loopback addresses (127.0.0.2 and up).
class TestServerAccounts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void guesserElsewhereDoesNotLockOwnerOut();
    void refusalsCostTheSameTime();
    void hashingIsThrottledPerClient();
    void clientsBehindTrustedProxy();
    void unrecordableAttemptIsRefused();
    void resetEndsSessionsAndReplacesKey();
    void keyIsReplacedByAdminAndOnTheWeb();
    void registrationClosedByDefault();
    void registrationsPerClientAreLimited();
    void webLoginToken();
    void keyLinkAsksForSecondFactor();
    void webSessionNeedsTheSecondFactor_data();
    void webSessionNeedsTheSecondFactor();
    void adminResetsTwoFactor();
    void adminCommandsMakeNoDataFolder();
    void signInIsRateLimited();
    void releasePublishRefusesBadFiles_data();
    void releasePublishRefusesBadFiles();

private:
    QByteArray apiLogin(const QString& source, const QString& email, const QString& password);
    // Follows a sign-in link the way a person does: opens it, then presses Continue.
    HttpResult signIn(Http& browser, const QString& link, const QString& code = {});

    ServerProcess m_server;
};

static const QString kPassword = QStringLiteral("a long enough password");

static QString csrfOf(const QByteArray& page) {
    static const QRegularExpression field(QStringLiteral("name=\"csrf\" value=\"([^\"]+)\""));
    return field.match(QString::fromUtf8(page)).captured(1);
}

static QString signInTokenOf(const QByteArray& page) {
    static const QRegularExpression field(QStringLiteral("name=\"t\" value=\"([^\"]+)\""));
    return field.match(QString::fromUtf8(page)).captured(1);
}

static qint64 median(QList<qint64> values) {
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

QByteArray TestServerAccounts::apiLogin(const QString& source, const QString& email,
                                        const QString& password) {
    return Http(m_server.url())
        .postFrom(source, "/api/auth",
                  {{"e", email}, {"p", password}, {"z", "vuxe"}, {"twofactor", "1"}})
        .body;
}

HttpResult TestServerAccounts::signIn(Http& browser, const QString& link, const QString& code) {
    const HttpResult page = browser.get(link);
    if (page.status != 200)
        return page;
    Fields fields = {{"csrf", csrfOf(page.body)}, {"t", signInTokenOf(page.body)}};
    if (!code.isEmpty())
        fields.append({"code", code});
    return browser.post("/login/go/", fields);
}

void TestServerAccounts::initTestCase() {
    QVERIFY2(m_server.isRunning(), qPrintable(m_server.log()));
}

void TestServerAccounts::guesserElsewhereDoesNotLockOwnerOut() {
    const QString email = "owner@example.com";
    const QString key = m_server.addUser(email, kPassword);
    for (int i = 0; i < 8; ++i)
        QCOMPARE(apiLogin("127.0.0.2", email, "guess " + QString::number(i)), QByteArray("-1"));
    // The guesser backs off: even the right password is refused there for now.
    QCOMPARE(apiLogin("127.0.0.2", email, kPassword), QByteArray("-1"));
    QCOMPARE(apiLogin("127.0.0.1", email, kPassword), ("0," + key + ",Never,0").toUtf8());
    QCOMPARE(apiLogin("127.0.0.2", email, kPassword), QByteArray("-1"));
}

void TestServerAccounts::refusalsCostTheSameTime() {
    const QString locked = "locked@example.com", other = "other@example.com";
    m_server.addUser(locked, kPassword);
    m_server.addUser(other, kPassword);
    for (int i = 0; i < 8; ++i)
        apiLogin("127.0.0.3", locked, "guess");
    QCOMPARE(apiLogin("127.0.0.3", locked, kPassword), QByteArray("-1"));
    // Interleaved, so that a busy machine slows all three alike.
    QList<qint64> lockedTimes, unknownTimes, wrongTimes;
    const auto timed = [this](QList<qint64>& times, const QString& source, const QString& email,
                              const QString& password) {
        QElapsedTimer timer;
        timer.start();
        const QByteArray reply = apiLogin(source, email, password);
        times << timer.nsecsElapsed();
        return reply;
    };
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(timed(lockedTimes, "127.0.0.3", locked, kPassword), QByteArray("-1"));
        QCOMPARE(timed(unknownTimes, "127.0.0.4", "nobody@example.com", kPassword),
                 QByteArray("-1"));
        QCOMPARE(timed(wrongTimes, "127.0.0.5", other, "wrong password"), QByteArray("-1"));
    }
    const QList<qint64> medians = {median(lockedTimes), median(unknownTimes), median(wrongTimes)};
    const qint64 fastest = *std::min_element(medians.begin(), medians.end());
    const qint64 slowest = *std::max_element(medians.begin(), medians.end());
    QVERIFY2(slowest < 3 * fastest,
             qPrintable(QString("medians in µs: locked %1, unknown %2, wrong %3")
                            .arg(medians[0] / 1000)
                            .arg(medians[1] / 1000)
                            .arg(medians[2] / 1000)));
}

void TestServerAccounts::hashingIsThrottledPerClient() {
    ServerProcess server({"--hash-rate", "4"});
    QVERIFY2(server.isRunning(), qPrintable(server.log()));
    const QString email = "hashes@example.com";
    const QString key = server.addUser(email, kPassword);
    Http http(server.url());
    const auto login = [&](const QString& source, const QString& password) {
        return http
            .postFrom(source, "/api/auth", {{"e", email}, {"p", password}, {"twofactor", "1"}})
            .body;
    };
    for (int i = 0; i < 3; ++i)
        QCOMPARE(login("127.0.0.6", "wrong password"), QByteArray("-1"));
    QVERIFY(login("127.0.0.6", kPassword).startsWith("0,"));
    // Its budget is spent: refused without looking, until a minute has refilled it.
    QCOMPARE(login("127.0.0.6", kPassword), QByteArray("-1"));
    QVERIFY(login("127.0.0.7", kPassword).startsWith("0,"));

    // Resets cost a hash too; the page says why it refuses.
    const QList<QByteArray> cookie = {"Cookie: quonk_csrf=" + QByteArray(32, 'c')};
    const Fields reset = {{"csrf", QString(32, 'c')},
                          {"email", email},
                          {"token", "not a token"},
                          {"password", kPassword}};
    const HttpResult refused = http.postFrom("127.0.0.6", "/reset_password.html", reset, cookie);
    QCOMPARE(refused.status, 429);
    QCOMPARE(http.postFrom("127.0.0.7", "/reset_password.html", reset, cookie).status, 400);
}

void TestServerAccounts::clientsBehindTrustedProxy() {
    ServerProcess server({"--trusted-proxy", "127.0.0.10"});
    QVERIFY2(server.isRunning(), qPrintable(server.log()));
    const QString email = "proxied@example.com";
    const QString key = server.addUser(email, kPassword);
    Http http(server.url());
    const auto login = [&](const QString& source, const QByteArray& forwarded,
                           const QString& password) {
        return http
            .postFrom(source, "/api/auth", {{"e", email}, {"p", password}},
                      {"X-Forwarded-For: " + forwarded})
            .body;
    };
    for (int i = 0; i < 8; ++i)
        login("127.0.0.10", "10.1.1.1, 203.0.113.9", "guess");
    QCOMPARE(login("127.0.0.10", "203.0.113.9", kPassword), QByteArray("-1"));
    QVERIFY(login("127.0.0.10", "198.51.100.1", kPassword).startsWith("0,"));
    // A client that is no proxy cannot pick the address it is counted under.
    for (int i = 0; i < 8; ++i)
        login("127.0.0.11", "198.51.100.2", "guess");
    QCOMPARE(login("127.0.0.11", "198.51.100.3", kPassword), QByteArray("-1"));
    QVERIFY(login("127.0.0.10", "198.51.100.2", kPassword).startsWith("0,"));
}

void TestServerAccounts::unrecordableAttemptIsRefused() {
    const QString email = "unrecorded@example.com";
    const QString key = m_server.addUser(email, kPassword);
    {
        // Another writer holds the database: no attempt can be counted, so none is checked.
        Database db(m_server.databaseUrl().toStdString());
        Database::Transaction hold(db);
        for (const QString& password : {QString("wrong password"), kPassword}) {
            const HttpResult reply =
                Http(m_server.url())
                    .post("/api/auth", {{"e", email}, {"p", password}, {"twofactor", "1"}});
            QCOMPARE(reply.status, 503);
            QVERIFY(!reply.body.startsWith("0,"));
        }
    }
    QVERIFY(m_server.log().contains("cannot record a login attempt"));
    QCOMPARE(apiLogin("127.0.0.1", email, kPassword), ("0," + key + ",Never,0").toUtf8());
}

void TestServerAccounts::resetEndsSessionsAndReplacesKey() {
    const QString email = "reset@example.com";
    const QString oldKey = m_server.addUser(email, kPassword);
    Http browser(m_server.url());
    QCOMPARE(signIn(browser, "/login/go/?k=" + oldKey).status, 303);
    QCOMPARE(browser.get("/account").status, 200);

    QVERIFY(m_server.admin({"user", "reset-token", email}));
    const QString token = m_server.adminOutput().trimmed();
    Http other(m_server.url());
    const QString csrf = csrfOf(other.get("/reset_password.html").body);
    const QString newPassword = "the new password";
    QCOMPARE(
        other
            .post("/reset_password.html",
                  {{"csrf", csrf}, {"email", email}, {"token", token}, {"password", newPassword}})
            .status,
        200);

    QCOMPARE(browser.get("/account").header("Location"), QByteArray("/login.html"));
    Http api(m_server.url());
    QCOMPARE(api.post("/api/hist", {{"k", oldKey}}).body, QByteArray("-1"));
    const QByteArray login = apiLogin("127.0.0.1", email, newPassword);
    const QString newKey = QString::fromUtf8(login).section(',', 1, 1);
    QVERIFY2(login.startsWith("0,") && newKey.size() >= 32 && newKey != oldKey, login.constData());
    QCOMPARE(api.post("/api/hist", {{"k", newKey}}).body, QByteArray("0\n"));
}

void TestServerAccounts::keyIsReplacedByAdminAndOnTheWeb() {
    const QString email = "newkey@example.com";
    const QString first = m_server.addUser(email, kPassword);
    Http api(m_server.url());
    QVERIFY(!m_server.admin({"user", "new-key", "nobody@example.com"}));
    QVERIFY(m_server.admin({"user", "new-key", email}));
    const QString second = m_server.adminOutput().trimmed();
    QVERIFY(second.size() >= 32 && second != first);
    QCOMPARE(api.post("/api/hist", {{"k", first}}).body, QByteArray("-1"));
    QCOMPARE(api.post("/api/hist", {{"k", second}}).body, QByteArray("0\n"));

    Http browser(m_server.url()), elsewhere(m_server.url());
    QCOMPARE(signIn(browser, "/login/go/?k=" + second).status, 303);
    QCOMPARE(signIn(elsewhere, "/login/go/?k=" + second).status, 303);
    const QByteArray page = browser.get("/account").body;
    QVERIFY(page.contains("action=\"/account/key\""));
    // A session alone does not replace the key: the password must come with it.
    QCOMPARE(browser.post("/account/key", {{"csrf", csrfOf(page)}, {"password", "wrong password"}})
                 .status,
             400);
    QCOMPARE(api.post("/api/hist", {{"k", second}}).body, QByteArray("0\n"));
    const HttpResult replaced =
        browser.post("/account/key", {{"csrf", csrfOf(page)}, {"password", kPassword}});
    QCOMPARE(replaced.status, 200);
    const QString third =
        QRegularExpression("<code id=\"key\">([^<]+)</code>").match(replaced.body).captured(1);
    QVERIFY(third.size() >= 32 && third != second);
    QCOMPARE(api.post("/api/hist", {{"k", second}}).body, QByteArray("-1"));
    QCOMPARE(api.post("/api/hist", {{"k", third}}).body, QByteArray("0\n"));
    // The browser that asked stays in; any other session of the old key is ended.
    QCOMPARE(browser.get("/account").status, 200);
    QCOMPARE(elsewhere.get("/account").status, 303);
}

void TestServerAccounts::registrationClosedByDefault() {
    Http browser(m_server.url());
    const HttpResult page = browser.get("/register.html");
    QCOMPARE(page.status, 403);
    QVERIFY(page.body.contains("Registration is closed"));
    const QString csrf = csrfOf(browser.get("/login.html").body);
    const HttpResult post = browser.post("/register.html", {{"csrf", csrf},
                                                            {"email", "walkin@example.com"},
                                                            {"password", kPassword},
                                                            {"password2", kPassword}});
    QCOMPARE(post.status, 403);
    QCOMPARE(apiLogin("127.0.0.1", "walkin@example.com", kPassword), QByteArray("-1"));
}

void TestServerAccounts::registrationsPerClientAreLimited() {
    ServerProcess server({"--registration", "open", "--register-limit", "2"});
    QVERIFY2(server.isRunning(), qPrintable(server.log()));
    Http http(server.url());
    const QList<QByteArray> cookie = {"Cookie: quonk_csrf=" + QByteArray(32, 'r')};
    const auto registerFrom = [&](const QString& source, const QString& email) {
        return http
            .postFrom(source, "/register.html",
                      {{"csrf", QString(32, 'r')},
                       {"email", email},
                       {"password", kPassword},
                       {"password2", kPassword}},
                      cookie)
            .status;
    };
    QCOMPARE(registerFrom("127.0.0.8", "one@example.com"), 200);
    QCOMPARE(registerFrom("127.0.0.8", "two@example.com"), 200);
    QCOMPARE(registerFrom("127.0.0.8", "three@example.com"), 429);
    QCOMPARE(registerFrom("127.0.0.9", "three@example.com"), 200);
    QCOMPARE(http.get("/register.html").status, 200);
}

void TestServerAccounts::webLoginToken() {
    const QString email = "token@example.com";
    const QString key = m_server.addUser(email, kPassword);
    Http api(m_server.url());
    QCOMPARE(api.post("/api/weblogin", {{"k", key.left(20)}}).body, QByteArray("-1"));
    QCOMPARE(api.post("/api/weblogin", {{"k", ""}}).body, QByteArray("-1"));
    const QString token = QString::fromUtf8(api.post("/api/weblogin", {{"k", key}}).body);
    QVERIFY2(QRegularExpression("^[A-Za-z0-9_-]{22,}$").match(token).hasMatch(), qPrintable(token));
    // It is no key.
    QCOMPARE(api.post("/api/hist", {{"k", token}}).body, QByteArray("-1"));
    QCOMPARE(api.post("/api/auth", {{"e", email}, {"k", token}}).body, QByteArray("-1"));

    // Opening the link signs nobody in: only the page's own form does, once.
    Http browser(m_server.url());
    const HttpResult page = browser.get("/login/go/?t=" + token);
    QCOMPARE(page.status, 200);
    QVERIFY(page.body.contains(email.toUtf8()));
    QVERIFY(!page.body.contains(token.toUtf8()));
    QCOMPARE(page.header("Cache-Control"), QByteArray("no-store"));
    QCOMPARE(browser.get("/account").status, 303);
    QCOMPARE(Http(m_server.url()).get("/login/go/?t=" + token).header("Location"),
             QByteArray("/login.html"));
    const Fields form = {{"csrf", csrfOf(page.body)}, {"t", signInTokenOf(page.body)}};
    // Another site cannot post it: it does not know this browser's CSRF cookie.
    QCOMPARE(Http(m_server.url()).post("/login/go/", form).status, 403);
    const HttpResult in = browser.post("/login/go/", form);
    QCOMPARE(in.status, 303);
    QCOMPARE(in.header("Location"), QByteArray("/account"));
    QVERIFY(browser.get("/account").body.contains(email.toUtf8()));
    QCOMPARE(Http(m_server.url()).post("/login/go/", form).status, 403);
    Http again(m_server.url());
    const QString againCsrf = csrfOf(again.get("/login.html").body);
    QCOMPARE(
        again.post("/login/go/", {{"csrf", againCsrf}, {"t", form[1].second}}).header("Location"),
        QByteArray("/login.html"));
    QCOMPARE(browser.get("/login/go/?t=made-up-token-AAAAAAAAAAAAAAAA").header("Location"),
             QByteArray("/login.html"));
}

void TestServerAccounts::keyLinkAsksForSecondFactor() {
    const QString email = "twofactor@example.com";
    const QString key = m_server.addUser(email, kPassword);
    const QString secret = m_server.enableTwoFactor(email, kPassword);
    QVERIFY(!secret.isEmpty());
    Http browser(m_server.url());
    const HttpResult page = browser.get("/login/go/?k=" + QUrl::toPercentEncoding(key));
    QCOMPARE(page.status, 200);
    QVERIFY(page.body.contains("name=\"code\""));
    QVERIFY(!page.body.contains(key.toUtf8()));
    const QString csrf = csrfOf(page.body);
    const HttpResult noCode =
        browser.post("/login/go/", {{"csrf", csrf}, {"t", signInTokenOf(page.body)}});
    QCOMPARE(noCode.status, 401);
    const HttpResult wrong = browser.post(
        "/login/go/", {{"csrf", csrf}, {"t", signInTokenOf(noCode.body)}, {"code", "000000"}});
    QCOMPARE(wrong.status, 403);
    QVERIFY(wrong.body.contains("That code didn&#39;t work."));
    QCOMPARE(browser.get("/account").status, 303);
    const QString code = ServerProcess::totpCode(secret, QDateTime::currentSecsSinceEpoch() + 30);
    const HttpResult right = browser.post(
        "/login/go/", {{"csrf", csrf}, {"t", signInTokenOf(wrong.body)}, {"code", code}});
    QCOMPARE(right.status, 303);
    QCOMPARE(browser.get("/account").status, 200);

    // The client's token stands for the key alone, which is no second factor either.
    const QString token =
        QString::fromUtf8(Http(m_server.url()).post("/api/weblogin", {{"k", key}}).body);
    Http other(m_server.url());
    QCOMPARE(signIn(other, "/login/go/?t=" + token).status, 401);
    QCOMPARE(other.get("/account").status, 303);
}

void TestServerAccounts::webSessionNeedsTheSecondFactor_data() {
    QTest::addColumn<QString>("credential");
    QTest::addColumn<bool>("twoFactor");
    QTest::addColumn<bool>("session");
    for (const bool twoFactor : {false, true}) {
        const char* state = twoFactor ? "2FA on" : "2FA off";
        QTest::addRow("password, %s", state) << "password" << twoFactor << !twoFactor;
        QTest::addRow("password and code, %s", state) << "password and code" << twoFactor << true;
        QTest::addRow("key link, %s", state) << "key link" << twoFactor << !twoFactor;
        QTest::addRow("client's sign-in token, %s", state) << "token" << twoFactor << !twoFactor;
    }
}

// One rule for every way into the website: with two-factor login on, no session without the
// code.
void TestServerAccounts::webSessionNeedsTheSecondFactor() {
    QFETCH(QString, credential);
    QFETCH(bool, twoFactor);
    QFETCH(bool, session);
    const QString email = QString("rule%1@example.com")
                              .arg(QTest::currentDataTag())
                              .remove(' ')
                              .remove(',')
                              .remove('\'');
    // A server of its own, whose hashing budget the other cases have not spent.
    ServerProcess server({"--hash-rate", "1000"});
    QVERIFY2(server.isRunning(), qPrintable(server.log()));
    const QString key = server.addUser(email, kPassword);
    QVERIFY(!key.isEmpty());
    const QString secret = twoFactor ? server.enableTwoFactor(email, kPassword) : QString();
    QCOMPARE(secret.isEmpty(), !twoFactor);
    // The code used to turn it on is spent: the next step's is the one to give.
    const QString code =
        twoFactor ? ServerProcess::totpCode(secret, QDateTime::currentSecsSinceEpoch() + 30) : "";
    Http browser(server.url());
    if (credential.startsWith("password")) {
        const QString csrf = csrfOf(browser.get("/login.html").body);
        Fields fields = {{"csrf", csrf}, {"email", email}, {"password", kPassword}};
        if (credential == "password and code")
            fields.append({"code", code});
        browser.post("/login.html", fields);
    } else if (credential == "key link") {
        signIn(browser, "/login/go/?k=" + QUrl::toPercentEncoding(key));
    } else {
        const QString token =
            QString::fromUtf8(Http(server.url()).post("/api/weblogin", {{"k", key}}).body);
        signIn(browser, "/login/go/?t=" + token);
    }
    QCOMPARE(browser.get("/account").status, session ? 200 : 303);
}

// A key mints sign-in tokens, and a client sign-in pages, at a bounded rate: sessions cannot be
// made by the thousand.
void TestServerAccounts::signInIsRateLimited() {
    const QString key = m_server.addUser("minter@example.com", kPassword);
    Http api(m_server.url());
    int issued = 0;
    HttpResult last;
    for (int i = 0; i < 30 && (last = api.post("/api/weblogin", {{"k", key}})).status == 200; ++i)
        ++issued;
    QVERIFY2(issued >= 5 && issued < 30, qPrintable(QString::number(issued)));
    QCOMPARE(last.status, 429);

    const QString csrf(32, 'c');
    int answered = 0;
    for (int i = 0; i < 200; ++i) {
        last = api.postFrom("127.0.0.5", "/login/go/", {{"csrf", csrf}, {"t", "spent"}},
                            {"Cookie: quonk_csrf=" + csrf.toUtf8()});
        if (last.status != 303)
            break;
        ++answered;
    }
    QVERIFY2(answered >= 10 && answered < 200, qPrintable(QString::number(answered)));
    QCOMPARE(last.status, 429);
}

// Without --data an admin command finds the default folder or refuses: it never quietly makes
// an empty one and works on that.
void TestServerAccounts::adminCommandsMakeNoDataFolder() {
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", home.path());
    const QString folder = home.filePath("quonk-server");
    const auto run = [&environment](const QStringList& args) {
        QProcess admin;
        admin.setProcessEnvironment(environment);
        admin.start(QStringLiteral(QUONK_BINARY_DIR "/server/quonk-server"), args);
        admin.waitForFinished(30000);
        return std::make_pair(admin.exitCode(), QString::fromUtf8(admin.readAllStandardError()));
    };
    const auto [status, error] = run({"user", "show-key", "nobody@example.com"});
    QCOMPARE(status, 1);
    QVERIFY2(error.contains("no data folder at " + folder), qPrintable(error));
    QVERIFY(!QFileInfo::exists(folder));
    // A copy names both of its ends, and needs no data folder either.
    const auto [copied, why] = run({"migrate", "--from", "file:/nowhere", "--to", "s3://b"});
    QCOMPARE(copied, 1);
    QVERIFY2(why.contains("no uploads in /nowhere"), qPrintable(why));
    QVERIFY(!QFileInfo::exists(folder));
    // Once the server made it, the same command works on it.
    QVERIFY(QDir().mkpath(folder));
    const auto [found, answer] = run({"user", "show-key", "nobody@example.com"});
    QCOMPARE(found, 1);
    QVERIFY2(answer.contains("no account for nobody@example.com"), qPrintable(answer));
}

void TestServerAccounts::adminResetsTwoFactor() {
    const QString email = "lockedout@example.com";
    // A server of its own, whose hashing budget the other cases have not spent.
    ServerProcess server({"--hash-rate", "1000"});
    QVERIFY2(server.isRunning(), qPrintable(server.log()));
    server.addUser(email, kPassword);
    QVERIFY(!server.enableTwoFactor(email, kPassword).isEmpty());
    const auto login = [&server, &email] {
        return Http(server.url())
            .post("/api/auth", {{"e", email}, {"p", kPassword}, {"z", "vuxe"}, {"twofactor", "1"}})
            .body;
    };
    QCOMPARE(login(), QByteArray("-7"));
    QVERIFY(!server.admin({"user", "reset-2fa", "nobody@example.com"}));
    QVERIFY(server.admin({"user", "reset-2fa", email}));
    QVERIFY(login().startsWith("0,"));
}

void TestServerAccounts::releasePublishRefusesBadFiles_data() {
    QTest::addColumn<QByteArray>("zip");
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<bool>("accepted");
    QByteArray noise(5000, '\0');
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    const QByteArray zip = ServerProcess::releaseArchive(noise);
    QVERIFY(!zip.isEmpty());
    const QByteArray signature(64, '\x5a');
    // One byte of the first entry's data changed: its CRC no longer matches.
    QByteArray damaged = zip;
    const auto field = [&zip](int at) { return qFromLittleEndian<quint16>(zip.constData() + at); };
    damaged[30 + field(26) + field(28) + 100] ^= 0x01;
    QTest::newRow("good") << zip << signature << true;
    QTest::newRow("not a zip") << QByteArray("just some text") << signature << false;
    QTest::newRow("only the magic") << QByteArray("PK\x03\x04 archive") << signature << false;
    QTest::newRow("cut short") << zip.left(zip.size() / 2) << signature << false;
    QTest::newRow("damaged") << damaged << signature << false;
    QTest::newRow("empty signature") << zip << QByteArray() << false;
    QTest::newRow("signature too short") << zip << signature.left(63) << false;
    QTest::newRow("signature as hex") << zip << signature.toHex() << false;
}

void TestServerAccounts::releasePublishRefusesBadFiles() {
    QFETCH(QByteArray, zip);
    QFETCH(QByteArray, signature);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    QFile zipFile(dir.filePath("q.zip")), sigFile(dir.filePath("q.zip.sig"));
    QVERIFY(zipFile.open(QIODevice::WriteOnly) && sigFile.open(QIODevice::WriteOnly));
    zipFile.write(zip);
    sigFile.write(signature);
    zipFile.close();
    sigFile.close();
    const QByteArray before = Http(m_server.url()).get("/dl/quonk-mac.txt").body;
    QCOMPARE(m_server.admin({"release", "publish", "77", zipFile.fileName(), sigFile.fileName()}),
             accepted);
    const HttpResult build = Http(m_server.url()).get("/dl/quonk-mac.txt");
    QCOMPARE(build.body, accepted ? QByteArray("77\n") : before);
}

QTEST_GUILESS_MAIN(TestServerAccounts)
#include "tst_server_accounts.moc"
